#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace cloud::remote {

// CBOR written item by item into bytes, as QCborStreamWriter writes the
// same values (definite lengths, the shortest integers, doubles as
// doubles, text as UTF-8), without a device under it. Items are written
// into room made ahead, a few hundred bytes at a time, instead of an
// append of its own for each: finish() cuts the bytes to what was written.
// The device's messages and the server's documents read straight from the
// database are written by this one writer, so both give Qt's bytes.
class CborBytes {
public:
    explicit CborBytes(QByteArray& out) : out_(out), used_(out.size()) {}

    void finish()
    {
        out_.resize(used_);
    }

    Q_ALWAYS_INLINE void head(unsigned char major, quint64 n)
    {
        const auto type = static_cast<unsigned char>(major << 5);
        if (n < 24) {
            *room(1) = char(type | n);
        } else if (n <= 0xff) {
            char* to = room(2);
            to[0] = char(type | 24);
            to[1] = char(n);
        } else {
            wideHead(type, n);
        }
    }
    Q_ALWAYS_INLINE void integer(qint64 v)
    {
        if (v >= 0)
            head(0, quint64(v));
        else
            head(1, ~quint64(v));  // -1 - v
    }
    void real(double d)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        char* to = room(9);
        to[0] = char(0xfb);
        qToBigEndian(bits, to + 1);
    }
    // false, true, null: 20, 21, 22.
    void simple(unsigned char value)
    {
        head(7, value);
    }
    // Text already UTF-8.
    Q_ALWAYS_INLINE void text(const char* utf8, qsizetype size)
    {
        head(3, quint64(size));
        copy(utf8, size);
    }
    // The protocol's own names, ASCII.
    void text(QLatin1StringView s)
    {
        text(s.data(), s.size());
    }
    void text(const QString& s)
    {
        // Names and most values are ASCII: copied as they are, without
        // a conversion of their own.
        const QChar* chars = s.constData();
        const qsizetype size = s.size();
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = chars[i].unicode() < 0x80;
        if (!ascii) {
            const QByteArray utf8 = s.toUtf8();
            text(utf8.constData(), utf8.size());
            return;
        }
        head(3, quint64(size));
        char* to = room(size);
        for (qsizetype i = 0; i < size; ++i)
            to[i] = char(chars[i].unicode());
    }
    void raw(const QByteArray& bytes)
    {
        copy(bytes.constData(), bytes.size());
    }

private:
    Q_ALWAYS_INLINE char* room(qsizetype n)
    {
        if (out_.size() - used_ < n)
            grow(n);
        char* at = out_.data() + used_;
        used_ += n;
        return at;
    }
    Q_NEVER_INLINE void grow(qsizetype n)
    {
        out_.resize(std::max({used_ + n, out_.capacity(), 2 * out_.size() + 256}));
    }
    void copy(const char* bytes, qsizetype n)
    {
        if (n > 0)
            std::memcpy(room(n), bytes, size_t(n));
    }
    Q_NEVER_INLINE void wideHead(unsigned char type, quint64 n)
    {
        if (n <= 0xffff) {
            char* to = room(3);
            to[0] = char(type | 25);
            qToBigEndian(quint16(n), to + 1);
        } else if (n <= 0xffffffffULL) {
            char* to = room(5);
            to[0] = char(type | 26);
            qToBigEndian(quint32(n), to + 1);
        } else {
            char* to = room(9);
            to[0] = char(type | 27);
            qToBigEndian(n, to + 1);
        }
    }

    QByteArray& out_;
    qsizetype used_;
};

}  // namespace cloud::remote
