#pragma once

// OpenSSL's view of a plain socket, for both ends of the remote store's
// connection: the device's channel and the server. Each end owns its socket;
// OpenSSL only reads and writes it through these.

#include <openssl/bio.h>
#include <openssl/err.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace cloud::tls {

namespace detail {

// Written with MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE.
inline int bioWrite(BIO* bio, const char* data, int len)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(int(reinterpret_cast<intptr_t>(BIO_get_data(bio))), data, size_t(len), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(n);
}

inline int bioRead(BIO* bio, char* data, int len)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(int(reinterpret_cast<intptr_t>(BIO_get_data(bio))), data, size_t(len), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return int(n);
}

inline long bioCtrl(BIO*, int cmd, long, void*)
{
    // Nothing is buffered here: a flush has nothing to do.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

inline int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

}  // namespace detail

// The method of a BIO whose data is the socket's descriptor
// (BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)))).
inline const BIO_METHOD* socketMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kalvento socket");
        BIO_meth_set_write(m, detail::bioWrite);
        BIO_meth_set_read(m, detail::bioRead);
        BIO_meth_set_ctrl(m, detail::bioCtrl);
        BIO_meth_set_create(m, detail::bioCreate);
        return m;
    }();
    return method;
}

// OpenSSL's verdict on a call is read from the thread's error queue, which
// others on this thread may have left things in; emptying it only when it
// holds something keeps the common case to a look.
inline void clearErrors()
{
    if (ERR_peek_error() != 0)
        ERR_clear_error();
}

}  // namespace cloud::tls
