/*
 * Tests the store's command-line tool from outside, as a process judged by its exit code, output
 * and error text. Each test works on a database in its own temporary folder; the helpers run the
 * tool on it, read a document back and write input files. The first tests cover typed and imported
 * JSON, both refused and accepted. The later ones put write-ahead logs beside the database that do
 * not simply belong to it, opening the store class directly because a tool run that ends normally
 * leaves no such log behind.
 */
#include "platform/store/sqlite_document_store.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

struct ToolRun {
    // Stays -1 unless a run fills it in, so an unset result doesn't look like a success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The tool as a process. Arguments are bytes, as a shell hands them over:
// QProcess would encode text, and some cases are exactly bytes that are not
// UTF-8.
ToolRun tool(const QString& db, const std::vector<QByteArray>& args)
{
    QTemporaryDir scripts;
    QFile script(scripts.filePath(QStringLiteral("run.sh")));
    script.open(QIODevice::WriteOnly);
    // With exec the tool takes the shell's place, so the exit code is the tool's own. The two
    // paths travel in the environment and need no quoting.
    QByteArray line = "exec \"$KV_TOOL\" --db \"$KV_DB\"";
    for (size_t i = 0; i < args.size(); ++i) {
        QByteArray quoted;
        // Every byte becomes a three-digit octal escape for printf: "a" is \141 and a line feed is
        // \012. Quotes, dollars and bytes that are not UTF-8 thus mean nothing to the shell. The
        // command substitution drops line feeds at the end, so an argument can't be tested with
        // one there.
        for (const char c : args[i]) {
            const auto u = static_cast<unsigned char>(c);
            quoted += "\\" + QByteArray::number(u, 8).rightJustified(3, '0');
        }
        line += " \"$(printf '" + quoted + "')\"";
    }
    script.write(line + "\n");
    // Closed before the start, so that the shell finds the whole script on disk.
    script.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_TOOL"), QStringLiteral(KV_STORE_TOOL));
    env.insert(QStringLiteral("KV_DB"), db);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/sh"), {script.fileName()});
    EXPECT_TRUE(p.waitForFinished(60'000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

class StoreToolInput : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString db() const
    {
        return dir.filePath(QStringLiteral("kalvento.db"));
    }
    ToolRun run(const std::vector<QByteArray>& args)
    {
        return tool(db(), args);
    }
    QByteArray get(const QByteArray& path)
    {
        const ToolRun r = run({"get", path});
        // Any failed run reads as "(missing)", not only an absent document, so look at the tool's
        // error text when this turns up unexpectedly.
        return r.exitCode == 0 ? r.out.trimmed() : QByteArray("(missing)");
    }
    QString writeFile(const QString& name, const QByteArray& content)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        // The file is closed on return, so a tool run after this call sees all of its content. An
        // earlier file of the same name is replaced.
        return f.fileName();
    }
};

// What an operator types that the store cannot keep as typed is refused,
// saying where, and the stored document stays as it was.
TEST_F(StoreToolInput, SetRefusesWhatItWouldStoreAsSomethingElse)
{
    // The document that every refused set below must leave untouched.
    ASSERT_EQ(run({"set", "c/d", R"({"v": 1})"}).exitCode, 0);
    struct Case {
        const char* name;
        QByteArray path;
        QByteArray json;
        const char* where;  // the position the refusal names
        const char* what;
    };
    // Faults in the bytes are placed by argument: after --db, its path and "set", the document
    // path is argument 4 and the JSON argument 5. Faults in the JSON are placed by line and
    // column, counted from 1: in {"v": 01} the value begins in column 7. An unclosed object is
    // reported just past its end, so {"v": 1 with its 7 characters gives column 8.
    const Case cases[] = {
        {"invalid UTF-8 in a value", "c/d",
         "{\"v\": \"a\xff"
         "b\"}",
         "argument 5", "invalid UTF-8"},
        {"invalid UTF-8 in a key", "c/d", "{\"k\xc0\xaf\": 1}", "argument 5", "invalid UTF-8"},
        {"invalid UTF-8 in the path", "c/d\xfe", R"({"v": 2})", "argument 4", "invalid UTF-8"},
        {"a UTF-8 encoded surrogate", "c/d", "{\"v\": \"\xed\xa0\x80\"}", "argument 5", "invalid UTF-8"},
        {"a lone high surrogate", "c/d", R"({"v": "\ud800\u0041"})", "line 1, column 8", "surrogate"},
        {"a lone low surrogate", "c/d", R"({"v": "x\udc00"})", "line 1, column 9", "surrogate"},
        {"a high surrogate at the end", "c/d", R"({"v": "\ud83d"})", "line 1, column 8", "surrogate"},
        {"an integer past 64 bits", "c/d", R"({"v": 99999999999999999999})", "line 1, column 7",
         "integer out of range"},
        {"a negative integer past 64 bits", "c/d", R"({"v": -9223372036854775809})", "line 1, column 7",
         "integer out of range"},
        {"a double past its range", "c/d", R"({"v": 1e999})", "line 1, column 7", "number out of range"},
        {"a timestamp that is not a number", "c/d", R"({"v": {"$ts": "x"}})", "line 1, column 7", "$ts"},
        {"a timestamp with a fraction", "c/d", R"({"v": {"$ts": 1.5}})", "line 1, column 7", "$ts"},
        {"an unknown special number", "c/d", R"({"v": {"$num": "foo"}})", "line 1, column 7", "$num"},
        {"a special number that is not text", "c/d", R"({"v": {"$num": 3}})", "line 1, column 7", "$num"},
        {"a leading zero", "c/d", R"({"v": 01})", "line 1, column 7", "malformed JSON"},
        {"a leading plus", "c/d", R"({"v": +1})", "line 1, column 7", "malformed JSON"},
        {"a raw line break in a string", "c/d", "{\"v\": \"a\nb\"}", "line 1, column 9", "control character"},
        {"a missing value on the second line", "c/d", "{\"v\": 1,\n \"w\": [1, 2,, 3]}", "line 2, column 13",
         "malformed JSON"},
        {"an object never closed", "c/d", R"({"v": 1)", "line 1, column 8", "not closed"},
        {"text after the document", "c/d", R"({"v": 1} x)", "line 1, column 10", "after the value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run({"set", c.path, c.json});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("invalid-argument")) << r.err.toStdString();
        // What was typed is at fault here, and the message must not make the operator think the
        // database is damaged.
        EXPECT_FALSE(r.err.contains("data-loss")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.where)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.what)) << r.err.toStdString();
        EXPECT_EQ(get("c/d"), QByteArray(R"({"v":1})"));
    }
}

// Everything the value forms allow goes in and comes back out as typed,
// through set, get, export and import alike.
TEST_F(StoreToolInput, WhatIsValidRoundTripsThroughSetGetExportAndImport)
{
    struct Case {
        QByteArray typed;
        QByteArray stored;  // as get prints it
    };
    const Case cases[] = {
        {R"({"v": "\ud83d\ude00"})", "{\"v\":\"\xf0\x9f\x98\x80\"}"},
        {"{\"v\": \"\xef\xbd\xa1\xf0\x9f\x98\x80\"}", "{\"v\":\"\xef\xbd\xa1\xf0\x9f\x98\x80\"}"},
        {R"({"min": -9223372036854775808, "max": 9223372036854775807})",
         R"({"max":9223372036854775807,"min":-9223372036854775808})"},
        {R"({"d": 1.5e3, "z": -0.0, "i": 0})", R"({"d":1500.0,"i":0,"z":-0.0})"},
        {R"({"t": {"$ts": -5}, "n": {"$num": "NaN"}, "x": {"$num": "-Infinity"}})",
         R"({"n":{"$num":"NaN"},"t":{"$ts":-5},"x":{"$num":"-Infinity"}})"},
        {R"({"$$k": {"$$ts": 1}, "nul": {"$str": "a\u0000b"}})", R"({"$$k":{"$$ts":1},"nul":{"$str":"a\u0000b"}})"},
        {R"({"tab": "a\tb", "quote": "\"", "slash": "\/"})", R"({"quote":"\"","slash":"/","tab":"a\tb"})"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case gets its own document, c/d0 to c/d6, so the export below holds them all.
        const QByteArray path = "c/d" + QByteArray::number(n++);
        const ToolRun r = run({"set", path, c.typed});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(get(path), c.stored);
    }
    const ToolRun exported = run({"export"});
    ASSERT_EQ(exported.exitCode, 0);
    QTemporaryDir other;
    const QString copy = other.filePath(QStringLiteral("kalvento.db"));
    const QString file = writeFile(QStringLiteral("export.json"), exported.out);
    const ToolRun imported = tool(copy, {"import", file.toUtf8()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Comparing the two exports byte for byte checks every document at once, including the special
    // forms that a plain JSON number or string can't carry.
    EXPECT_EQ(tool(copy, {"export"}).out, exported.out);
}

// An import is all or nothing: a file with a fault anywhere writes nothing
// and names the file, the line and the column; a file that is not JSON is
// bad input, not a damaged database.
TEST_F(StoreToolInput, ImportRefusesAFileWithAFaultAndWritesNothing)
{
    struct Case {
        const char* name;
        QByteArray content;
        const char* where;
        const char* what;
    };
    // Wherever the content is JSON at all, c/a is sound and stands before the fault. Its absence
    // afterwards shows that the entries ahead of the fault weren't written either.
    // 18446744073709551616 is 2 to the power of 64, too large even for an unsigned 64-bit integer.
    const Case cases[] = {
        {"cut off", "{\n  \"c/a\": {\"v\": 1},\n  \"c/b\": {\"v\": 2", "line 3, column 17", "not closed"},
        {"not JSON", "these are my notes\n", "line 1, column 1", "malformed JSON"},
        {"a lone surrogate on the third line", "{\n  \"c/a\": {\"v\": 1},\n  \"c/b\": {\"v\": \"\\udc00\"}\n}\n",
         "line 3, column 17", "surrogate"},
        {"invalid UTF-8 in a document path", "{\n  \"c/a\": {\"v\": 1},\n  \"c/\xff\": {\"v\": 2}\n}\n",
         "line 3, column 6", "invalid UTF-8"},
        {"an integer past 64 bits", "{\"c/a\": {\"v\": 1}, \"c/b\": {\"v\": 18446744073709551616}}",
         "line 1, column 32", "integer out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(QStringLiteral("import.json"), c.content);
        const ToolRun r = run({"import", file.toUtf8()});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("invalid-argument")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("data-loss")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(file.toUtf8())) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.where)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.what)) << r.err.toStdString();
        EXPECT_EQ(get("c/a"), QByteArray("(missing)"));
    }
}

// The operator is told, as the program's user is, when a leftover log that
// was not the file's own is moved aside; the data reads as the file has it.
TEST_F(StoreToolInput, AForeignLogIsMovedAsideAndSaid)
{
    ASSERT_EQ(run({"set", "c/own", R"({"v": 1})"}).exitCode, 0);
    QTemporaryDir other;
    const QString otherDb = other.filePath(QStringLiteral("kalvento.db"));
    ASSERT_EQ(tool(otherDb, {"set", "c/first", R"({"v": 1})"}).exitCode, 0);
    // The store is opened in the child, after the fork, because an SQLite connection must not be
    // carried across one. SIGKILL leaves no time for the closing checkpoint that would remove the
    // log.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Never closed: the process dies with its log in place.
        auto* store = new cloud::SqliteDocumentStore(otherDb);
        for (int i = 0; i < 200; ++i)
            store->commitNow({{cloud::WriteOp::Kind::Set,
                               QStringLiteral("c/foreign%1").arg(i),
                               {{QStringLiteral("text"), QString(300, QLatin1Char('f'))}}}});
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    // The child has to be gone before its log is copied, or the copy could catch a write half
    // done.
    waitpid(child, &status, 0);
    // QFile::copy doesn't overwrite, so this also requires that the first tool run left no log
    // beside its database.
    ASSERT_TRUE(QFile::copy(otherDb + QStringLiteral("-wal"), db() + QStringLiteral("-wal")));

    const ToolRun r = run({"count", "c"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Only c/own counts: neither c/first nor any of the 200 c/foreign documents has come in with
    // the log.
    EXPECT_EQ(r.out.trimmed(), QByteArray("1"));
    EXPECT_TRUE(r.err.contains("moved aside unapplied")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains((db() + QStringLiteral("-wal.set-aside-")).toUtf8())) << r.err.toStdString();
    EXPECT_EQ(run({"check"}).out.trimmed(), QByteArray("ok"));
}

// A log the store holds back (it may be the file's own) is the operator's to
// decide: the tool says so and touches nothing, applies the log only when a
// trial copy of the file with it applied is sound, or moves it aside.
TEST_F(StoreToolInput, AHeldLogIsAppliedOrSetAsideOnlyByTheOperator)
{
    // A missing file reads as empty, so comparisons with a held log are meaningful only because
    // holdBack makes sure that the log has content.
    const auto contentOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString log = db() + QStringLiteral("-wal");
    const QString older = dir.filePath(QStringLiteral("older.db"));
    // The file goes on from `older`; its log then holds `lastWrite`, and
    // `older` is put back beside it, as a copy restored by hand would be.
    const auto holdBack = [&](const std::function<void()>& moveOn, const cloud::WriteOp& lastWrite) {
        ASSERT_EQ(run({"set", "c/a", R"({"v": 1})"}).exitCode, 0);
        // The second copy below needs the same step: QFile::copy fails when its target exists.
        QFile::remove(older);
        ASSERT_TRUE(QFile::copy(db(), older));
        moveOn();
        QByteArray written;
        {
            // The log is read while the store is still open, since closing the last connection
            // writes it into the file and deletes it. The scope then closes the store before the
            // database file is replaced.
            cloud::SqliteDocumentStore store(db());
            store.commitNow({lastWrite});
            written = contentOf(log);  // the log as a crash would leave it
        }
        ASSERT_FALSE(written.isEmpty());
        QFile::remove(db());
        ASSERT_TRUE(QFile::copy(older, db()));
        // Put back last, after the older file is in place, so that the next tool run is the first
        // to see the two together.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(written);
    };

    {
        SCOPED_TRACE("the log fits the file");
        // The file goes from v 1 to v 2 and the log holds v 3; then the file is put back to v 1. A
        // write-ahead log holds whole pages, so v 3 can replace v 1 without v 2 in between.
        holdBack(
            [&] {
                ASSERT_EQ(run({"set", "c/a", R"({"v": 2})"}).exitCode, 0);
            },
            {cloud::WriteOp::Kind::Set, QStringLiteral("c/a"), {{QStringLiteral("v"), qint64(3)}}});
        // Both files are kept as bytes, because the refused command must change neither the log
        // nor the database.
        const QByteArray heldLog = contentOf(log);
        const QByteArray heldFile = contentOf(db());
        const ToolRun refused = run({"get", "c/a"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains("failed-precondition")) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("apply-log") && refused.err.contains("set-aside-log"));
        EXPECT_EQ(contentOf(log), heldLog);
        EXPECT_EQ(contentOf(db()), heldFile);

        const ToolRun applied = run({"apply-log"});
        EXPECT_EQ(applied.exitCode, 0) << applied.err.toStdString();
        EXPECT_FALSE(QFile::exists(log));
        // 3 comes from the log; 1 would mean that the log had been dropped.
        EXPECT_EQ(get("c/a"), QByteArray(R"({"v":3})"));
        EXPECT_EQ(run({"check"}).out.trimmed(), QByteArray("ok"));
    }
    {
        SCOPED_TRACE("the log does not fit the file");
        // Removes the database, its log and `older`, so that the second case starts from an empty
        // folder.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        holdBack(
            [&] {
                // 300 documents of 200 characters add some 60,000 bytes that `older` lacks. The
                // log of the one write to c/d150 carries just the pages that write touched, so on
                // top of `older` the rest would be missing. The first entry goes in without a
                // comma, the others with one before them.
                QByteArray many = "{";
                for (int i = 0; i < 300; ++i)
                    many += (i ? ",\"c/d" : "\"c/d") + QByteArray::number(i) + "\": {\"text\": \""
                            + QByteArray(200, 'x') + "\"}";
                const QString import = writeFile(QStringLiteral("many.json"), many + "}");
                ASSERT_EQ(run({"import", import.toUtf8()}).exitCode, 0);
            },
            {cloud::WriteOp::Kind::Set, QStringLiteral("c/d150"), {{QStringLiteral("text"), QStringLiteral("y")}}});
        const QByteArray heldLog = contentOf(log);
        const QByteArray heldFile = contentOf(db());
        const ToolRun trial = run({"apply-log"});
        EXPECT_EQ(trial.exitCode, 1);
        EXPECT_TRUE(trial.err.contains("data-loss")) << trial.err.toStdString();
        // The trial ran on a copy, so the failed attempt leaves both files as they were and the
        // operator can still choose the other command.
        EXPECT_EQ(contentOf(log), heldLog);
        EXPECT_EQ(contentOf(db()), heldFile);

        const ToolRun aside = run({"set-aside-log"});
        EXPECT_EQ(aside.exitCode, 0) << aside.err.toStdString();
        EXPECT_TRUE(aside.out.startsWith("moved aside unapplied: " + log.toUtf8() + ".set-aside-"))
            << aside.out.toStdString();
        // The path is what follows the first ": " of the output, here from character 23 on. The
        // log must be there unchanged, so that nothing is lost by setting it aside.
        EXPECT_EQ(contentOf(QString::fromUtf8(aside.out.mid(aside.out.indexOf(": ") + 2).trimmed())), heldLog);
        // Without the log the data is that of the restored copy, with c/a at 1.
        EXPECT_EQ(get("c/a"), QByteArray(R"({"v":1})"));
        EXPECT_EQ(run({"check"}).out.trimmed(), QByteArray("ok"));
    }
    // The log has been moved away by now, and asking again is an error rather than a silent
    // success.
    const ToolRun none = run({"apply-log"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("not-found")) << none.err.toStdString();
}

}  // namespace
