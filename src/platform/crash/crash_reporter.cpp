#include "platform/crash/crash_reporter.h"

#include "platform/registry/service_locator.h"

#include <QRegularExpression>

namespace platform {

CrashReporter* CrashReporter::find()
{
    return ServiceLocator::find<CrashReporter>();
}

CrashReporter& CrashReporter::instance()
{
    return ServiceLocator::require<CrashReporter>();
}

namespace {

const QString kRedacted = QStringLiteral("[redacted]");

// Names of fields whose values are secret, as they appear in code, URLs,
// JSON and headers.
const QString kSecretNames = QStringLiteral(
    "(?:password|passwd|pwd|pass|pin|secret|client_?secret|api_?key|apikey|token|id_?token|access_?token|"
    "refresh_?token|auth_?token|authorization|code_?verifier|private_?key|session_?key|session_?hash|"
    "password_?hash|passphrase|cookie|nonce)");

// Names whose value may be several words (a pass phrase): everything up to
// the end of the line or the next separator goes.
const QString kPhraseNames = QStringLiteral("(?:password|passwd|passphrase|pass[ _]phrase|pwd|contrase(?:ñ|n)a)");

}  // namespace

bool looksLikeSecretKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^[^A-Za-z]*") + kSecretNames + QStringLiteral("[^A-Za-z]*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression loose(QStringLiteral("password|secret|token|api_?key|pin$|credential|hash$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return re.match(key).hasMatch() || loose.match(key).hasMatch();
}

QString redactSecrets(const QString& text)
{
    QString out = text;
    // JSON Web Tokens (ID and access tokens).
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"));
    out.replace(jwt, kRedacted);
    // "Bearer <token>" and "Basic <credentials>" in headers.
    static const QRegularExpression bearer(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1 ") + kRedacted);
    // Argon2 hashes in their encoded form ("$argon2id$v=19$m=...$salt$hash"),
    // whatever name they carry.
    static const QRegularExpression argon2(QStringLiteral("\\$argon2(?:id|i|d)\\$[A-Za-z0-9+/=$,]*"));
    out.replace(argon2, kRedacted);
    // Google API keys.
    static const QRegularExpression apiKey(QStringLiteral("AIza[0-9A-Za-z_-]{30,}"));
    out.replace(apiKey, kRedacted);
    // JSON pairs: "password": "x" or "pin": 1234.
    static const QRegularExpression jsonPair(
        QStringLiteral("(\"[A-Za-z_]*") + kSecretNames + QStringLiteral("[A-Za-z_]*\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(jsonPair, QStringLiteral("\\1\"") + kRedacted + QStringLiteral("\""));
    // Quoted values after a secret name, whole even when they hold spaces:
    // token: "a b c", password='x y'.
    static const QRegularExpression quoted(
        QStringLiteral("\\b([A-Za-z_]*") + kSecretNames
            + QStringLiteral("[A-Za-z_]*\\s*[=:]\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*')"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(quoted, QStringLiteral("\\1\"") + kRedacted + QStringLiteral("\""));
    // Unquoted pass phrases: the whole phrase, not its first word.
    static const QRegularExpression phrase(QStringLiteral("\\b([A-Za-z_]*") + kPhraseNames
                                               + QStringLiteral("[A-Za-z_]*\\s*[=:]\\s*+)(?![\"'])([^\\r\\n&,;\"'}]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(phrase, QStringLiteral("\\1") + kRedacted);
    // A PIN written out: "PIN 4321".
    static const QRegularExpression pinWord(QStringLiteral("\\b(PIN)(\\s+)\\d{3,}\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    out.replace(pinWord, QStringLiteral("\\1\\2") + kRedacted);
    // The authorization code and state of a sign-in redirect.
    static const QRegularExpression redirect(QStringLiteral("([?&#;](?:code|state)=)[^&#\\s\"']+"),
                                             QRegularExpression::CaseInsensitiveOption);
    out.replace(redirect, QStringLiteral("\\1") + kRedacted);
    // Opaque tokens with no name next to them: Google refresh ("1//...") and
    // access ("ya29.") tokens, and long random base64url strings such as our
    // own session tokens.
    static const QRegularExpression opaque(
        QStringLiteral("\\b1//[0-9A-Za-z_-]{8,}|\\bya29\\.[0-9A-Za-z._-]+|"
                       "(?<![A-Za-z0-9_/-])(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{40,}"));
    out.replace(opaque, kRedacted);
    // key=value and key: value, in URLs, logs and messages.
    static const QRegularExpression keyValue(
        QStringLiteral("\\b([A-Za-z_]*") + kSecretNames + QStringLiteral("[A-Za-z_]*\\s*[=:]\\s*)([^\\s&,;\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(keyValue, QStringLiteral("\\1") + kRedacted);
    return out;
}

}  // namespace platform
