// The SMTP module: libcurl (and the TLS library under it) loaded only when a
// message is sent, never at start.
#include "platform/mail/smtp_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Read position of one upload. It borrows the message bytes, so the transfer must outlive
// curl_easy_perform.
struct Upload {
    const QByteArray* data = nullptr;
    qsizetype offset = 0;
};

// libcurl calls this repeatedly until it returns 0, which marks the end of the message. With 16384
// bytes of room, a 40000-byte message goes out as 16384, 16384 and 7232 bytes, then 0.
size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = upload->data->size() - upload->offset;
    const qsizetype n = std::min(room, left);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, upload->data->constData() + upload->offset, size_t(n));
    upload->offset += n;
    return size_t(n);
}

// Concurrent first sends wait here until the one global initialisation has finished.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

extern "C" Q_DECL_EXPORT bool kalvento_mail_send(const platform::SmtpTransfer& transfer, long* status, QString* error)
{
    // The caller finds this function by its symbol name, so no linker compares the two signatures.
    // This assignment stops compiling if they drift apart.
    [[maybe_unused]] const platform::SmtpSendEntry checked = &kalvento_mail_send;  // the declared signature

    initCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("No se pudo iniciar el cliente SMTP");
        return false;
    }
    Upload upload{&transfer.message, 0};
    // libcurl keeps the pointer to this list and does not copy it, so it is freed only after the
    // transfer.
    curl_slist* recipients = curl_slist_append(nullptr, transfer.to.constData());
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, transfer.implicitTls ? "smtps" : "smtp");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // never an unencrypted fallback
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transfer.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, transfer.caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, transfer.user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, transfer.password.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, transfer.from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L); // the exchange carries the login
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transfer.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, transfer.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    // Must come before the cleanup, since the code is read from the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);

    // The buffer is a local array, so its text is still there after the cleanup. It can be empty,
    // and then the general text for the code is used: a timeout gives "Error SMTP (28): ...".
    if (result != CURLE_OK) {
        QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(result));
        *error = QStringLiteral("Error SMTP (%1): %2").arg(int(result)).arg(detail);
        return false;
    }
    *status = code;
    return true;
}
