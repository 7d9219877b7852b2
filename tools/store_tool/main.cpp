// kalvento-store: maintain the documents of the embedded store by hand.
//
// Values are the store's typed JSON: integers without a point, doubles with
// one, timestamps as {"$ts": microseconds}, map keys starting with '$' get
// one more '$'. Input is taken as typed or refused, saying where: nothing is
// stored as some other value than the one written.
//
// With --server it reads through kalvento-server instead, as a device with
// nobody signed in: the server's rules decide what it sees.

#include "platform/app_info/data_location.h"
#include "platform/async/wait_for.h"
#include "platform/notices/repair_notices.h"
#include "platform/store/document_backend.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/remote_settings.h"
#include "platform/store/resource_path.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"
#include "platform/store/write_batch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <termios.h>
#include <unistd.h>

using namespace cloud;

namespace {

// Printed to standard error, so standard output carries only data. Callers pair it with exit code
// 64, except for an explicit --help, which ends with 0.
void usage()
{
    std::fputs(
        "usage: kalvento-store [--db FILE | --server FOLDER] COMMAND ...\n"
        "  get PATH                         print one document\n"
        "  set PATH JSON [--merge]          write a document (replace, or deep merge)\n"
        "  delete PATH                      delete one document\n"
        "  query COLLECTION [--group] [--where FIELD OP JSON]... [--order FIELD [asc|desc]]... [--limit N]\n"
        "  count COLLECTION [--group] [--where FIELD OP JSON]...\n"
        "  export [PATH_PREFIX] [--out FILE]  every document under the prefix as {\"path\": data}\n"
        "  import FILE                      write every document of an export (replacing)\n"
        "  check                            SQLite's integrity check with the store's functions (exit 3 if damaged)\n"
        "  apply-log                        apply a leftover write-ahead log the store held back, once a copy\n"
        "                                   of the file with it applied passes the integrity check\n"
        "  set-aside-log                    move a leftover write-ahead log aside unapplied\n"
        "FILE defaults to the program's kalvento.db; JSON values are typed (see above).\n"
        "--server FOLDER: get, query and count through kalvento-server; FOLDER holds the client's\n"
        "  server.ini and the authority's certificate (scripts/server.sh prints where), the access\n"
        "  key is read from standard input. The server answers what a device with nobody signed\n"
        "  in may read.\n",
        stderr);
}

// One member of a JSON object, without comma or line end: export puts the commas between, query
// prints each line on its own.
QByteArray documentLine(const StoredDocument& d)
{
    return codec::encodeValue(d.path) + ": " + codec::encodeDocument(d.data);
}

// Holds the bytes in a named array because the decoder takes a bare pointer and a length, and both
// must come from the same living buffer.
QVariant parseJson(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return codec::decodeInput(utf8.constData(), utf8.size());
}

FilterOp parseOp(const QString& op)
{
    static const QHash<QString, FilterOp> ops = {
        {QStringLiteral("=="), FilterOp::Equal},        {QStringLiteral("!="), FilterOp::NotEqual},
        {QStringLiteral("<"), FilterOp::Less},          {QStringLiteral("<="), FilterOp::LessOrEqual},
        {QStringLiteral(">"), FilterOp::Greater},       {QStringLiteral(">="), FilterOp::GreaterOrEqual},
        {QStringLiteral("array-contains"), FilterOp::ArrayContains},
        {QStringLiteral("array-contains-any"), FilterOp::ArrayContainsAny},
        {QStringLiteral("in"), FilterOp::In},
        {QStringLiteral("not-in"), FilterOp::NotIn},
    };
    // Asked first because value() answers a missing key with the enum's zero value, which would
    // pass an unknown operator on without an error.
    if (!ops.contains(op))
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("unknown operator ") + op);
    return ops.value(op);
}

// Builds the whole query before any store is asked. args[0] is the collection; options follow in
// any order, and repeated filters and orders are kept as given. In "users --where age >= 18
// --order age desc --limit 5" the loop meets options at i = 1, 5 and 8, each branch having stepped
// i over the words it took.
QuerySpec parseQuery(const QStringList& args, bool allowOrder)
{
    if (args.isEmpty())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("missing collection"));
    QuerySpec q;
    const QString target = args[0];
    // Looked for ahead of the loop because it decides how args[0] is read: as a single path
    // segment, or as a full collection path split into parent and last segment.
    bool group = args.contains(QStringLiteral("--group"));
    if (group) {
        paths::checkSegment(target);
        q.collectionId = target;
        q.collectionGroup = true;
    } else {
        const QString coll = paths::checkedCollectionPath(target);
        q.parentPath = paths::parentOf(coll);
        q.collectionId = paths::lastSegment(coll);
    }
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--group"))
            continue;
        // Needs three words after it. With "users --where age >=" the size is 4 and i + 3 is 4, so
        // the test fails and the words end in the throw below instead of being read past the end.
        if (a == QLatin1String("--where") && i + 3 < args.size()) {
            paths::checkedFieldPath(args[i + 1]);
            q.filters.append({args[i + 1], parseOp(args[i + 2]), parseJson(args[i + 3])});
            // Leaves i on the filter's value; the loop's own ++i then moves to the next option.
            i += 3;
        } else if (allowOrder && a == QLatin1String("--order") && i + 1 < args.size()) {
            const QString field = args[++i];
            paths::checkedFieldPath(field);
            bool desc = false;
            // The direction is optional: the next word is taken only if it is exactly asc or desc,
            // otherwise it stays for the next turn of the loop and the order is ascending.
            if (i + 1 < args.size() && (args[i + 1] == QLatin1String("desc") || args[i + 1] == QLatin1String("asc")))
                desc = args[++i] == QLatin1String("desc");
            q.orderBy.append({field, desc});
        } else if (allowOrder && a == QLatin1String("--limit") && i + 1 < args.size()) {
            q.limit = args[++i].toLongLong();
        } else {
            // Also reached by an option with too few words after it, and by --order or --limit
            // when allowOrder is false: count refuses them rather than ignoring them.
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("unexpected argument ") + a);
        }
    }
    return q;
}

// The reads both engines answer, each in its own way.
struct Reads {
    // Gives nullopt when there is no such document, which runRead turns into exit code 2.
    std::function<std::optional<StoredDocument>(const QString& path)> get;
    std::function<QList<StoredDocument>(const QuerySpec&)> query;
    std::function<qint64(const QuerySpec&)> count;
};

// The functions hold the store by reference, so it must outlive the Reads returned here.
Reads localReads(SqliteDocumentStore& store)
{
    return {[&store](const QString& path) { return store.getDocumentNow(path); },
            [&store](const QuerySpec& q) { return store.runQueryNow(q); },
            [&store](const QuerySpec& q) { return store.runCountNow(q); }};
}

// get, query and count; nullopt for any other command.
std::optional<int> runRead(const QString& cmd, const QStringList& rest, QTextStream& out, const Reads& reads)
{
    // A get with the wrong number of words falls through to nullopt like an unknown command, and
    // the caller ends up printing the usage.
    if (cmd == QLatin1String("get") && rest.size() == 1) {
        const auto doc = reads.get(rest[0]);
        if (!doc) {
            std::fprintf(stderr, "not found: %s\n", qPrintable(rest[0]));
            // Differs from the 1 that main returns for a StoreError, so a script can tell a
            // missing document from a failed read.
            return 2;
        }
        out << codec::encodeDocument(doc->data) << '\n';
        return 0;
    }
    if (cmd == QLatin1String("query")) {
        // The list is complete before its first line is printed, so a query that throws leaves no
        // partial result on standard output.
        for (const StoredDocument& d : reads.query(parseQuery(rest, true)))
            out << documentLine(d) << '\n';
        return 0;
    }
    if (cmd == QLatin1String("count")) {
        out << reads.count(parseQuery(rest, false)) << '\n';
        return 0;
    }
    return std::nullopt;
}

// One line of standard input, not echoed when typed at a terminal.
QByteArray readAccessKey()
{
    // Piped input has no terminal settings to change and needs no prompt, so both are left out for
    // it.
    const bool typed = isatty(STDIN_FILENO);
    termios before{};
    if (typed) {
        std::fputs("access key: ", stderr);
        tcgetattr(STDIN_FILENO, &before);
        termios quiet = before;
        // Only the echo goes; line editing stays as it was. TCSAFLUSH below also drops anything
        // typed before the echo was off, so it cannot become part of the key.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    // Trimming takes off the line end and any surrounding blanks. An empty line or the end of
    // input gives an empty key, which runRemoteCommand refuses.
    const QByteArray key = in.readLine().trimmed();
    if (typed) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        // The Enter that ended the key was not echoed either, so the cursor is still on the
        // prompt's line.
        std::fputs("\n", stderr);
    }
    return key;
}

// A function of its own taking the key by value, so the coroutine's frame owns a copy. Were the
// lambda that calls it the coroutine, the key would live in the closure and be gone if that was
// destroyed first.
QCoro::Task<QByteArray> presentKey(QByteArray key)
{
    co_return key;
}

// Answers get, query and count by waiting out the remote store's coroutines; any other command,
// such as set or import, gets the usage and 64.
int runRemoteCommand(const QString& folder, const QStringList& args, QTextStream& out)
{
    std::optional<RemoteSettings> settings = readRemoteSettings(folder);
    if (!settings)
        throw StoreError(QString::fromLatin1(errc::FailedPrecondition),
                         folder + QStringLiteral(" holds no server.ini"));
    // Only reads go out: nothing is kept for a later delivery, and the
    // folder may be read-only.
    settings->pendingFile.clear();
    // Read only once the settings are found, so a wrong folder fails before anybody is asked for a
    // key.
    const QByteArray key = readAccessKey();
    if (key.isEmpty())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("no access key on standard input"));
    RemoteDocumentStore::Options options;
    options.settings = *settings;
    options.accessKey = [key] { return presentKey(key); };
    RemoteDocumentStore store(std::move(options));
    async::waitFor(store.open());
    // runRead hands over the path as typed, so get checks it here before it goes to the store.
    const Reads reads{
        [&store](const QString& path) { return async::waitFor(store.getDocument(paths::checkedDocumentPath(path))); },
        [&store](const QuerySpec& q) { return async::waitFor(store.runQuery(q)); },
        [&store](const QuerySpec& q) { return async::waitFor(store.runCount(q)); }};
    if (const std::optional<int> read = runRead(args.value(0), args.mid(1), out, reads))
        return *read;
    usage();
    return 64;
}

// Expects a store that is already open. Returns the exit code: 0 done, 1 a file that cannot be
// opened, 2 document not found, 3 damaged, 64 wrong usage. A StoreError passes through to main.
int runCommand(SqliteDocumentStore& store, const QStringList& args, QTextStream& out)
{
    const QString cmd = args.value(0);
    const QStringList rest = args.mid(1);
    if (const std::optional<int> read = runRead(cmd, rest, out, localReads(store)))
        return *read;
    if (cmd == QLatin1String("set") && (rest.size() == 2 || rest.size() == 3)) {
        const bool merge = rest.size() == 3 && rest[2] == QLatin1String("--merge");
        // Any other third word is refused: taken as no option, a mistyped --merge would replace
        // the whole document.
        if (rest.size() == 3 && !merge) {
            usage();
            return 64;
        }
        const QVariant data = parseJson(rest[1]);
        // Checked because toMap() turns a number or a list into an empty map, which would then
        // replace the document's content.
        if (data.metaType().id() != QMetaType::QVariantMap)
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("the document must be a JSON object"));
        store.commitNow({WriteOp{merge ? WriteOp::Kind::Merge : WriteOp::Kind::Set, paths::checkedDocumentPath(rest[0]),
                                 data.toMap()}});
        return 0;
    }
    if (cmd == QLatin1String("delete") && rest.size() == 1) {
        store.commitNow({WriteOp{WriteOp::Kind::Delete, paths::checkedDocumentPath(rest[0]), {}}});
        return 0;
    }
    if (cmd == QLatin1String("export")) {
        QString prefix;
        QString outFile;
        // The prefix may stand before or after --out: for "--out f.json users" i goes 0, 1, 2, and
        // users becomes the prefix.
        for (int i = 0; i < rest.size(); ++i) {
            if (rest[i] == QLatin1String("--out") && i + 1 < rest.size())
                outFile = rest[++i];
            else
                prefix = rest[i];
        }
        // Declared before the stream, so that it still exists when the stream is destroyed and
        // flushes what it has buffered. Without --out it is never opened.
        QFile file(outFile);
        QTextStream fileStream(&file);
        QTextStream& target = outFile.isEmpty() ? out : fileStream;
        // An export holds PIN and password hashes: readable by its owner only,
        // also when it replaces a file that was readable by others.
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The permissions given to open() apply only when it creates the file; setPermissions()
        // narrows an existing one, before any document is written to it.
        if (!outFile.isEmpty()
            && (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(outFile));
            return 1;
        }
        target << "{\n";
        // Every line but the last gets a comma, as JSON allows none before the closing brace. No
        // documents at all still give a valid empty object.
        const QList<StoredDocument> docs = store.allDocuments(prefix);
        for (qsizetype i = 0; i < docs.size(); ++i)
            target << documentLine(docs[i]) << (i + 1 < docs.size() ? ",\n" : "\n");
        target << "}\n";
        return 0;
    }
    if (cmd == QLatin1String("import") && rest.size() == 1) {
        QFile file(rest[0]);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(rest[0]));
            return 1;
        }
        const QByteArray json = file.readAll();
        QVariant all;
        // The decoder knows only the bytes, so its error is thrown again with the same code and
        // the file's name in front.
        try {
            all = codec::decodeInput(json.constData(), json.size());
        } catch (const StoreError& e) {
            throw StoreError(e.code(), rest[0] + QStringLiteral(", ") + e.message());
        }
        // Without this, toMap() would make an empty map of anything else, and the import would
        // report 0 documents as a success.
        if (all.metaType().id() != QMetaType::QVariantMap)
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("an export is one JSON object"));
        // The import is all or nothing, in one transaction of the store.
        QList<WriteOp> ops;
        const QVariantMap docs = all.toMap();
        // Every entry is checked before the commit below, so one bad path or value throws while
        // nothing has been written yet.
        for (auto it = docs.cbegin(); it != docs.cend(); ++it) {
            if (it.value().metaType().id() != QMetaType::QVariantMap)
                throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("not a document: ") + it.key());
            // Set, not Merge: a document loses the fields the export does not have. Documents
            // whose paths are not in the export get no operation.
            ops.append(WriteOp{WriteOp::Kind::Set, paths::checkedDocumentPath(it.key()), it.value().toMap()});
        }
        store.commitNow(ops);
        out << "imported " << ops.size() << " documents\n";
        return 0;
    }
    if (cmd == QLatin1String("check") && rest.isEmpty()) {
        const QStringList lines = store.integrityCheck();
        for (const QString& line : lines)
            out << line << '\n';
        // SQLite reports a sound file as the single row "ok"; any other answer counts as damage.
        // The lines are printed in both cases.
        return lines == QStringList{QStringLiteral("ok")} ? 0 : 3;
    }
    usage();
    return 64;
}

}  // namespace

// The order matters: the raw arguments are checked before they are decoded, the leading option is
// taken off before the command is looked at, and the commands for a leftover log run before the
// store is opened.
int main(int argc, char** argv)
{
    // The tool links App's code in, so the modules it loads on demand (the
    // server connection) are not beside it but where the build put them,
    // beside the shared App; an installed tool finds them in ../lib/kalvento.
    if (qEnvironmentVariableIsEmpty("KALVENTO_MODULE_DIR") && QDir(QStringLiteral(KV_MODULE_DIR)).exists())
        qputenv("KALVENTO_MODULE_DIR", KV_MODULE_DIR);
    QCoreApplication app(argc, argv);
    // The arguments as given: decoding them as text would turn bytes that
    // are not UTF-8 into U+FFFD and store that instead.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Gives the offset of the first bad byte counted from 0, or a negative number if there is
        // none; the message counts from 1.
        const qsizetype bad = codec::firstInvalidUtf8(arg.constData(), arg.size());
        if (bad >= 0) {
            QByteArray shown;
            for (const char c : arg) {
                // A plain char may be signed, and bytes from 0x80 on would then be negative and
                // print wrongly as hex. The bytes 'a', 'b', 0xff are shown as ab\xff and reported
                // as byte 3, a tab as \x09.
                const auto u = static_cast<unsigned char>(c);
                shown +=
                    u >= 0x20 && u < 0x7f ? QByteArray(1, c) : "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
            }
            std::fprintf(stderr, "error invalid-argument: argument %d (%s), byte %lld: invalid UTF-8 (byte 0x%02x)\n",
                         i, shown.constData(), static_cast<long long>(bad + 1),
                         static_cast<unsigned>(static_cast<unsigned char>(arg[bad])));
            return 1;
        }
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    QString dbFile;
    QString serverFolder;
    // Recognised only as the first word, so one call names either a file or a server folder, not
    // both.
    if (args.size() >= 2 && args[0] == QLatin1String("--db")) {
        dbFile = args[1];
        args = args.mid(2);
    } else if (args.size() >= 2 && args[0] == QLatin1String("--server")) {
        serverFolder = args[1];
        args = args.mid(2);
    }
    // Tested after the option is taken off, so --db FILE alone counts as no command and --db FILE
    // --help still shows the usage.
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        usage();
        return args.isEmpty() ? 64 : 0;
    }
    if (dbFile.isEmpty())
        dbFile = platform::dataFilePath(QStringLiteral("kalvento.db"));
    // Stands outside the try block so that the handler below can still flush it.
    QTextStream out(stdout);
    try {
        if (!serverFolder.isEmpty())
            return runRemoteCommand(serverFolder, args, out);
        // A log the store holds back is decided on before anything opens the
        // file: opening it is what the store refuses.
        if (args == QStringList{QStringLiteral("apply-log")}) {
            // Called on the class with the file's name, as no store object may have opened the
            // file yet. A StoreError from here ends in the handler below with exit code 1.
            SqliteDocumentStore::applyLeftoverLog(dbFile);
            out << "applied " << dbFile << "-wal\n";
            return 0;
        }
        if (args == QStringList{QStringLiteral("set-aside-log")}) {
            out << "moved aside unapplied: " << SqliteDocumentStore::setLeftoverLogAside(dbFile) << '\n';
            return 0;
        }
        SqliteDocumentStore store(dbFile);
        store.openNow();
        // Taken after openNow(), since opening is when the store may set a foreign log aside. The
        // notes go to standard error, so an export on standard output stays plain JSON.
        for (const platform::RepairNotice& notice : platform::RepairNotices::take())
            if (notice.kind == platform::RepairNotice::Kind::ForeignLogSetAside)
                std::fprintf(stderr,
                             "note: a leftover write-ahead log did not belong to %s and was moved aside unapplied: %s\n",
                             qPrintable(dbFile), qPrintable(notice.setAsideAs));
        return runCommand(store, args, out);
    } catch (const StoreError& e) {
        // Sends out what is still buffered first, so that results already produced appear ahead of
        // the error on a terminal.
        out.flush();
        std::fprintf(stderr, "error %s: %s\n", qPrintable(e.code()), qPrintable(e.message()));
        return 1;
    }
}
