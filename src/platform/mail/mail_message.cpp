/*
 * Builds a complete MIME mail as bytes: the headers, then a multipart/mixed body whose first part
 * is a multipart/related group holding the HTML and its inline files, followed by the ordinary
 * attachments. Text bound for a header first passes through helpers that clean, quote or encode
 * it, while bodies are written as base64. An invalid address or an unreadable attachment throws
 * MailError, and no partial message is returned.
 */
#include "platform/mail/mail_message.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace platform::mime {

namespace {

// Each line holds 76 characters, which is 57 input bytes, and the last one also ends in CRLF so
// that a boundary can follow directly. For 100 bytes the encoding has 136 characters, giving lines
// of 76 and 60 and 140 bytes in all. Empty data gives no lines.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

bool isPlainAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// RFC 2231 parameter value for non-ASCII file names.
QByteArray percentEncoded(const QString& text)
{
    // The second argument names characters to escape in addition to the usual ones, so only ASCII
    // letters and digits stay as they are: "año.pdf" becomes "a%C3%B1o%2Epdf".
    return text.toUtf8().toPercentEncoding("", "!#$&+^`{}|~.-_");
}

QByteArray quotedAscii(const QString& text)
{
    QByteArray out = text.toLatin1();
    // Backslashes go first; otherwise those added in front of quotes would be doubled too.
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

QByteArray addressHeader(const MailAddress& a)
{
    if (!isValidAddress(a.address))
        throw MailError(QStringLiteral("Dirección de correo no válida"));
    const QString name = cleanHeaderText(a.displayName);
    if (name.isEmpty())
        return '<' + a.address.toLatin1() + '>';
    // A name takes one of three forms: Ana Ruiz stays bare, "Ruiz, Ana" is quoted because a bare
    // comma would separate two addresses, and José becomes =?UTF-8?B?Sm9zw6k=?=, since encoded
    // words are not decoded inside quotes.
    const QByteArray shown = isPlainAscii(name) && !name.contains(QRegularExpression(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]")))
                                 ? name.toLatin1()
                                 : (isPlainAscii(name) ? quotedAscii(name) : encodeHeaderText(name));
    return shown + " <" + a.address.toLatin1() + '>';
}

QByteArray fileParameter(const char* key, const QString& rawName)
{
    const QString name = cleanHeaderText(rawName).remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    if (isPlainAscii(name))
        return QByteArray(key) + '=' + quotedAscii(name);
    return QByteArray(key) + "*=UTF-8''" + percentEncoded(name);
}

}  // namespace

bool isValidAddress(const QString& address)
{
    // The domain needs at least two labels of 1 to 63 characters, none starting or ending with a
    // hyphen, so a bare "localhost" is refused.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    return address.size() <= 254 && pattern.match(address).hasMatch();
}

QString cleanHeaderText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A line break would end the header and let the rest of the text start a new one. As a
        // space, merged with its neighbours by simplified(), "Hola\r\nBcc: x" stays the single
        // line "Hola Bcc: x".
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out.simplified();
}

QByteArray encodeHeaderText(const QString& text)
{
    const QString clean = cleanHeaderText(text);
    if (isPlainAscii(clean))
        return clean.toLatin1();
    // Encoded words of at most 75 characters, split on whole characters.
    QList<QByteArray> words;
    QString chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words.append("=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < clean.size(); ++i) {
        QString next = clean.at(i);
        // A surrogate pair is taken as one unit, as half of it cannot be converted to UTF-8.
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size())
            next += clean.at(++i);
        // 45 bytes make 60 base64 characters, and the 12 of the wrapper bring the word to 72. The
        // limit counts UTF-8 bytes, not characters.
        if ((chunk + next).toUtf8().size() > 45)
            flush();
        chunk += next;
    }
    flush();
    // The line break and space fold the header; readers drop white space between adjacent encoded
    // words, so the chunks join up without a gap.
    return words.join("\r\n ");
}

QByteArray buildMessage(const MailMessage& message, const QString& messageIdDomain)
{
    // Base64 contains no hyphen, so no body line can be mistaken for a boundary. The two must
    // differ because one multipart is nested in the other.
    const QByteArray mixed = "kv-mixed-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray related = "kv-related-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);

    QByteArray out;
    out += "From: " + addressHeader(message.from) + "\r\n";
    out += "To: " + addressHeader(message.to) + "\r\n";
    out += "Subject: " + encodeHeaderText(message.subject) + "\r\n";
    // The C locale keeps day and month names in English whatever the user's language, and the
    // fixed +0000 holds because the time is UTC.
    out += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " +0000\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + messageIdDomain.toLatin1() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n";

    out += "--" + mixed + "\r\n";
    out += "Content-Type: multipart/related; boundary=\"" + related + "\"\r\n\r\n";
    out += "--" + related + "\r\n";
    out += "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(message.html.toUtf8());

    auto part = [&](const MailAttachment& a, const QByteArray& boundary) {
        QFile file(a.filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw MailError(QStringLiteral("No se pudo leer el adjunto ") + cleanHeaderText(a.fileName));
        const QByteArray bytes = file.readAll();
        static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9.+-]+/[A-Za-z0-9.+-]+$"));
        const QByteArray type = token.match(a.contentType).hasMatch() ? a.contentType.toLatin1() : QByteArray("application/octet-stream");
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + type + "; " + fileParameter("name", a.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += QByteArray("Content-Disposition: ") + (a.isInline ? "inline" : "attachment") + "; "
               + fileParameter("filename", a.fileName) + "\r\n";
        // The angle brackets are added here, so any in the given id are removed first.
        if (!a.contentId.isEmpty())
            out += "Content-ID: <" + cleanHeaderText(a.contentId).remove(QLatin1Char('<')).remove(QLatin1Char('>')).toLatin1() + ">\r\n";
        for (const auto& [name, value] : a.extraHeaders) {
            static const QRegularExpression headerName(QStringLiteral("^[A-Za-z0-9-]+$"));
            // An extra header whose name has other characters is left out silently; the part
            // itself is still written.
            if (headerName.match(name).hasMatch())
                out += name.toLatin1() + ": " + encodeHeaderText(value) + "\r\n";
        }
        // The empty line ends the part's headers, so nothing may be added to them after this.
        out += "\r\n" + base64Lines(bytes);
    };
    // Inline files must be written before the related group is closed, so that they sit beside the
    // HTML that can refer to them by Content-ID. The others follow in the outer multipart. Each
    // group keeps the order of the list.
    for (const MailAttachment& a : message.attachments)
        if (a.isInline)
            part(a, related);
    out += "--" + related + "--\r\n";
    for (const MailAttachment& a : message.attachments)
        if (!a.isInline)
            part(a, mixed);
    out += "--" + mixed + "--\r\n";
    return out;
}

}  // namespace platform::mime
