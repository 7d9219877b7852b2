/*
 * Turns the server's command line into a filled ServerConfig, or into the text to print when
 * something is wrong. parseArguments walks the words once, storing each option as it meets it, and
 * hands the mail and sign-in options to readers that parse a settings file on the spot. Checks
 * that involve several options, or an option that was left out, wait until the walk is over, so
 * the order of options on the command line does not matter to them. An empty optional means
 * success; after an error the config may be partly filled and is not meant to be used.
 */
#include "server_config.h"

#include "platform/store/remote_protocol.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace kvserver {

// The digest is 32 bytes, so the result is 64 hex characters, and toHex writes them in lower case.
// The pattern for --access-keys lines takes exactly that form; changing one side without the other
// would keep presented keys from matching the stored hashes.
QByteArray accessKeyHash(const QByteArray& key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
}

namespace {

// The [smtp] section of a mail settings file, as the program's mail.ini
// plus the account's password (the server has no keychain). The password
// is never printed, not even in an error.
std::optional<QString> readMailConfig(const QString& path, platform::SmtpSettings& mail)
{
    // QSettings treats a file that does not exist as an empty one and still reports NoError, so
    // without this test a mistyped path would surface later as missing fields instead of as a
    // missing file.
    if (!QFile::exists(path))
        return QStringLiteral("cannot read %1").arg(path);
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("%1 is not a settings file").arg(path);
    ini.beginGroup(QStringLiteral("smtp"));
    mail.host = ini.value("host").toString().trimmed();
    bool portOk = false;
    // A missing port becomes 465 and counts as valid. Text that is no number gives 0 with portOk
    // false, which the range check below turns into an error.
    mail.port = ini.value("port", 465).toInt(&portOk);
    const QString security = ini.value("security", QStringLiteral("tls")).toString().trimmed().toLower();
    // Case and surrounding blanks are already gone, so "STARTTLS" selects StartTls. Any other
    // value, like a missing one, selects ImplicitTls without an error.
    mail.security = security == QLatin1String("starttls") ? platform::SmtpSettings::Security::StartTls
                                                          : platform::SmtpSettings::Security::ImplicitTls;
    mail.account = ini.value("account").toString().trimmed();
    mail.sender = ini.value("sender").toString().trimmed();
    // Unlike its neighbours the password is not trimmed, because blanks may belong to it.
    mail.password = ini.value("password").toString();
    mail.caFile = ini.value("ca_file").toString().trimmed();
    mail.timeoutSeconds = ini.value("timeout_seconds", 60).toInt();
    ini.endGroup();
    // These checks come after mail has been filled, so on an error the caller's struct keeps what
    // was read. The messages name the file and the fields needed, not the values found.
    if (!portOk || mail.port <= 0 || mail.port > 65535)
        return QStringLiteral("%1: [smtp] port must be 1 to 65535").arg(path);
    if (!mail.isComplete())
        return QStringLiteral("%1: [smtp] needs host, account and password").arg(path);
    return std::nullopt;
}

// Keys come over TLS, as the program's own sign-in fetches them; plain
// http only from this machine (a provider for tests).
bool acceptableKeysUrl(const QUrl& url)
{
    // Rejects text that does not parse, and also a URL that parses but names no host, which leaves
    // nowhere to fetch from. QUrl gives the scheme in lower case, so the comparisons below need no
    // folding.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
           && (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

// The [google] and [apple] sections of a sign-in settings file.
std::optional<QString> readSignInConfig(const QString& path, QList<IdTokenProvider>& providers)
{
    // Needed for the same reason as in readMailConfig, and with more effect here: an absent file
    // would look like one with no sections, and the server would start with no providers and no
    // message.
    if (!QFile::exists(path))
        return QStringLiteral("cannot read %1").arg(path);
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return QStringLiteral("%1 is not a settings file").arg(path);
    // Maps the section name in the file to the provider id stored in the config. A new provider
    // needs an entry here, and the section lists in the error text below and in usage() should
    // follow.
    const std::pair<const char*, const char*> known[] = {{"google", "google.com"}, {"apple", "apple.com"}};
    for (const QString& section : ini.childGroups()) {
        const auto* found = std::find_if(std::begin(known), std::end(known),
                                         [&](const auto& k) { return section == QLatin1String(k.first); });
        // A section outside the table stops the start instead of being skipped, so a misspelt name
        // is noticed.
        if (found == std::end(known))
            return QStringLiteral("%1: unknown section [%2] (google, apple)").arg(path, section);
        ini.beginGroup(section);
        IdTokenProvider provider;
        provider.providerId = QString::fromLatin1(found->second);
        provider.issuer = ini.value("issuer").toString().trimmed();
        provider.clientId = ini.value("client_id").toString().trimmed();
        provider.keysFile = ini.value("keys_file").toString().trimmed();
        provider.keysUrl = ini.value("keys_url").toString().trimmed();
        // The group is closed before any of the checks can return or the loop can go on. Left
        // open, the next section would be looked up nested inside this one.
        ini.endGroup();
        if (provider.issuer.isEmpty() || provider.clientId.isEmpty())
            return QStringLiteral("%1: [%2] needs issuer and client_id").arg(path, section);
        // The two isEmpty() results are equal when both settings are given or when neither is, so
        // this one comparison insists on exactly one source of keys.
        if (provider.keysFile.isEmpty() == provider.keysUrl.isEmpty())
            return QStringLiteral("%1: [%2] needs one of keys_file and keys_url").arg(path, section);
        if (!provider.keysUrl.isEmpty() && !acceptableKeysUrl(QUrl(provider.keysUrl)))
            return QStringLiteral("%1: [%2] keys_url must be https (or http on this machine)").arg(path, section);
        // Providers are added to the list as their section passes. If a later section fails, the
        // earlier ones are already in it, and giving the option twice adds the second file's
        // providers after the first's.
        providers.append(provider);
    }
    return std::nullopt;
}

}  // namespace

// The defaults in this text are typed by hand and repeat the initial values in ServerConfig, such
// as 4 for the pool and 512 for connections without a key; change both together. The text ends in
// a newline of its own, while most of the error messages in parseArguments do not.
QString usage()
{
    return QStringLiteral(
        "kalvento-server: the store's server in front of PostgreSQL.\n"
        "  --listen ADDRESS:PORT     where to take connections (default 127.0.0.1:0, any free port)\n"
        "  --certificate FILE        the server's TLS certificate (PEM)\n"
        "  --key FILE                its private key (PEM)\n"
        "  --database CONNINFO       the PostgreSQL connection string\n"
        "                            (default: the PG* environment variables)\n"
        "  --access-keys FILE        SHA-256 (hex) of the access keys clients may present, one a line\n"
        "  --threads N               threads serving clients (default one per core, at most 8)\n"
        "  --pool N                  connections to PostgreSQL of each thread (default 4), besides\n"
        "                            one per thread that listens for changes\n"
        "  --max-message-bytes N     largest message taken (default 16 MiB)\n"
        "  --unauthenticated-ms N    how long a connection may take to present its access key\n"
        "                            (default 10000)\n"
        "  --max-unauthenticated N   connections without a key yet, at most (default 512)\n"
        "  --max-unauthenticated-per-address N\n"
        "                            the same from one address (default 32)\n"
        "  --keep-changes N          change log entries kept for clients that resume (default 100000)\n"
        "  --prune-interval-ms N     how often the log is pruned (default 60000)\n"
        "  --mail-config FILE        the mailer account one-time codes are sent with: an [smtp]\n"
        "                            section with host, port, security (tls or starttls), account,\n"
        "                            password, sender and ca_file (keep the file private)\n"
        "  --sign-in-config FILE     providers whose ID tokens sign people in: a [google] and/or\n"
        "                            [apple] section with issuer, client_id, and keys_file (a JWKS\n"
        "                            file) or keys_url (the provider's https JWKS address)\n"
        "  --category-writers LIST   the accounts, by uid or verified e-mail address, apart by\n"
        "                            commas, that write the top-level work categories every\n"
        "                            company on the server shares (default: nobody)\n"
        "  --client-clock            take server timestamps from the client (tests only)\n"
        "  --no-enforce-rules        let every holder of an access key read and write\n"
        "                            everything but PIN hashes, instead of deciding each read\n"
        "                            and write by the identity of the connection (tests of the\n"
        "                            store engine only; see the README); only with a\n"
        "                            loopback --listen address\n"
        "Prints \"listening on wss://HOST:PORT\" once it takes connections.\n");
}

std::optional<QString> parseArguments(const QStringList& arguments, ServerConfig& config)
{
    // Parses a whole number and accepts it when min <= n <= max. Empty text, trailing characters
    // and values too large for 64 bits make toLongLong fail, so they come back as nullopt just
    // like a number out of range. The upper limits passed below for fields of type int all fit in
    // one (the largest is 86400000), which is what makes the int(*n) casts lossless.
    auto number = [](const QString& text, qint64 min, qint64 max) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok || n < min || n > max)
            return std::nullopt;
        return n;
    };
    // Starts at 1 because the first entry is the program's own name. Options without a value must
    // be dealt with before the check for a following word, or they would fail as the last argument
    // and swallow the next option elsewhere.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--client-clock")) {
            config.clientClock = true;
            continue;
        }
        if (arg == QLatin1String("--no-enforce-rules")) {
            config.enforceRules = false;
            continue;
        }
        // The rules are the default and PIN hashes are always withheld; both
        // still taken from older start scripts.
        if (arg == QLatin1String("--enforce-rules") || arg == QLatin1String("--withhold-pins"))
            continue;
        // Help travels back through the same return value as an error, so the caller gets text to
        // print and no usable config.
        if (arg == QLatin1String("--help"))
            return usage();
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value\n").arg(arg) + usage();
        // Takes the next word whatever it looks like and moves i past it. In "--key --threads 4"
        // the key file becomes "--threads", and "4" is then read as an option.
        const QString value = arguments[++i];
        if (arg == QLatin1String("--listen")) {
            // The last colon is the separator, since an IPv6 address contains colons itself:
            // "[::1]:8443" splits into "[::1]" and "8443", and the brackets come off before the
            // address is parsed.
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            QString host = value.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            const auto port = number(value.mid(colon + 1), 0, 65535);
            // With no colon at all lastIndexOf gives -1, and with nothing in front of it 0; colon
            // <= 0 catches both. setAddress stands last so that config.address is touched only
            // when the rest is good. It takes numeric addresses, not host names. Port 0 is allowed
            // and means any free port.
            if (colon <= 0 || !port || !config.address.setAddress(host))
                return QStringLiteral("--listen wants ADDRESS:PORT, not \"%1\"").arg(value);
            config.port = quint16(*port);
        } else if (arg == QLatin1String("--certificate")) {
            config.certificateFile = value;
        } else if (arg == QLatin1String("--key")) {
            config.keyFile = value;
        } else if (arg == QLatin1String("--database")) {
            config.conninfo = value.toUtf8();
        } else if (arg == QLatin1String("--access-keys")) {
            QFile file(value);
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read %1").arg(value);
            static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
            // Blank lines and lines starting with "#" are skipped, and trimming also removes the
            // carriage return of files with Windows line ends. The set absorbs duplicates, and
            // repeating the option adds the keys of another file. A file holding nothing but
            // comments passes here and is caught by the check for an empty set at the end.
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.isEmpty() || line.startsWith('#'))
                    continue;
                if (!hex.match(QString::fromLatin1(line)).hasMatch())
                    return QStringLiteral("%1: each line is the hex SHA-256 of a key").arg(value);
                config.accessKeyHashes.insert(line);
            }
        } else if (arg == QLatin1String("--category-writers")) {
            // SkipEmptyParts drops the gap in "a,,b", but "a, ,b" still yields a part of one
            // blank, hence the second test. Both give the two entries a and b. Repeating the
            // option extends the list.
            for (const QString& writer : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!writer.trimmed().isEmpty())
                    config.categoryWriters.append(writer.trimmed());
        } else if (arg == QLatin1String("--mail-config")) {
            if (const auto error = readMailConfig(value, config.mail))
                return error;
        } else if (arg == QLatin1String("--sign-in-config")) {
            if (const auto error = readSignInConfig(value, config.idTokenProviders))
                return error;
        } else if (arg == QLatin1String("--threads")) {
            const auto n = number(value, 1, 64);
            if (!n)
                return QStringLiteral("--threads takes 1 to 64");
            config.threads = int(*n);
        } else if (arg == QLatin1String("--pool")) {
            const auto n = number(value, 1, 256);
            if (!n)
                return QStringLiteral("--pool takes 1 to 256");
            config.poolSize = int(*n);
        } else if (arg == QLatin1String("--max-message-bytes")) {
            const auto n = number(value, 1024, qint64(1) << 30);
            if (!n)
                return QStringLiteral("--max-message-bytes takes 1024 to 1 GiB");
            config.maxMessageBytes = *n;
        } else if (arg == QLatin1String("--unauthenticated-ms")) {
            const auto n = number(value, 100, 600000);
            if (!n)
                return QStringLiteral("--unauthenticated-ms takes 100 to 600000");
            config.unauthenticatedMs = int(*n);
        } else if (arg == QLatin1String("--max-unauthenticated")) {
            const auto n = number(value, 1, 1000000);
            if (!n)
                return QStringLiteral("--max-unauthenticated takes 1 to 1000000");
            config.maxUnauthenticated = int(*n);
        } else if (arg == QLatin1String("--max-unauthenticated-per-address")) {
            const auto n = number(value, 1, 1000000);
            if (!n)
                return QStringLiteral("--max-unauthenticated-per-address takes 1 to 1000000");
            config.maxUnauthenticatedPerAddress = int(*n);
        } else if (arg == QLatin1String("--keep-changes")) {
            // The limit of 2^40 is beyond an int, so keepChanges is a qint64 and is stored without
            // a cast. Zero is accepted here, unlike for the other counts.
            const auto n = number(value, 0, qint64(1) << 40);
            if (!n)
                return QStringLiteral("--keep-changes takes a count");
            config.keepChanges = *n;
        } else if (arg == QLatin1String("--prune-interval-ms")) {
            const auto n = number(value, 10, 86400000);
            if (!n)
                return QStringLiteral("--prune-interval-ms takes 10 to 86400000");
            config.pruneIntervalMs = int(*n);
        } else {
            return QStringLiteral("unknown argument %1\n").arg(arg) + usage();
        }
    }
    // Only the presence of the two names is checked here; the files are not opened, unlike those
    // of --access-keys, --mail-config and --sign-in-config, which are read while parsing.
    if (config.certificateFile.isEmpty() || config.keyFile.isEmpty())
        return QStringLiteral("--certificate and --key are needed: the server speaks TLS only");
    // Covers both a missing option and a file that held no key lines.
    if (config.accessKeyHashes.isEmpty())
        return QStringLiteral("--access-keys is needed, with at least one key");
    // Without the rules every key holder reads and writes everything: such a
    // server is for the store's own tests on this machine, never a network.
    if (!config.enforceRules && !config.address.isLoopback())
        return QStringLiteral("--no-enforce-rules gives every holder of an access key the whole database: it "
                              "listens on a loopback address only, not %1")
            .arg(config.address.toString());
    // Zero can only mean that the option was not given, since the parser takes nothing under 1024.
    // The protocol's default is filled in here so that later users of a parsed config find a real
    // limit.
    if (config.maxMessageBytes == 0)
        config.maxMessageBytes = cloud::remote::kDefaultMaxMessageBytes;
    return std::nullopt;
}

}  // namespace kvserver
