/*
 * Tests the preference stores: values keep their kinds across a reopen, a read of the wrong kind
 * gives no value, and a damaged settings file is set aside. Getters return optionals, so absent
 * and empty can be told apart. Repairs are reported through a process-wide list of notices, which
 * the damage test empties before each case and reads after opening the store.
 */
#include "platform/notices/repair_notices.h"
#include "platform/preferences/settings_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SettingsPreferencesStore, ValuesSurviveAReopenWithTheirKinds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    {
        // The first store is destroyed at the end of this scope, before another opens the same
        // file.
        platform::SettingsPreferencesStore prefs(file);
        prefs.setString("idioma", "ar");
        prefs.setBool("worker_recordar", true);
        prefs.setInt("contador", 42);
        // QSettings writes a list of one item to an ini file like a plain text, so this length is
        // the one at risk of coming back as another kind.
        prefs.setStringList("lista", {"a"});
        prefs.setStringList("lista2", {"a", "b"});
        prefs.setString("quitar", "x");
        prefs.remove("quitar");
    }
    platform::SettingsPreferencesStore prefs(file);
    EXPECT_EQ(prefs.getString("idioma"), QString("ar"));
    EXPECT_EQ(prefs.getBool("worker_recordar"), true);
    EXPECT_EQ(prefs.getInt("contador"), 42);
    EXPECT_EQ(prefs.getStringList("lista"), QStringList{"a"});
    EXPECT_EQ(prefs.getStringList("lista2"), (QStringList{"a", "b"}));
    EXPECT_FALSE(prefs.contains("quitar"));
    EXPECT_FALSE(prefs.getBool("idioma").has_value());  // a text is not a flag
    EXPECT_FALSE(prefs.getString("nada").has_value());
}

// What an earlier run left in the file, read without the settings cache of
// this process.
TEST(SettingsPreferencesStore, ListsWrittenByAnEarlierRunKeepTheirLength)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("earlier.ini");
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // QSettings writes an empty list as @Invalid(). The key is there, so it must read as an empty
    // list, while the missing key "nada" gives no value.
    ini.write("[General]\nvacia=@Invalid()\nuna=a\ndos=a, b\n");
    ini.close();
    platform::SettingsPreferencesStore prefs(file);
    EXPECT_EQ(prefs.getStringList("vacia"), QStringList());
    EXPECT_EQ(prefs.getStringList("una"), QStringList{"a"});
    EXPECT_EQ(prefs.getStringList("dos"), (QStringList{"a", "b"}));
    EXPECT_FALSE(prefs.getStringList("nada").has_value());
}

TEST(MemoryPreferencesStore, WrongKindReadsAsAbsent)
{
    platform::MemoryPreferencesStore prefs;
    prefs.setInt("n", 3);
    EXPECT_FALSE(prefs.getString("n").has_value());
    // An integer may be read as a double, 3 as 3.0, but not as text.
    EXPECT_EQ(prefs.getDouble("n"), 3.0);
    prefs.clear();
    EXPECT_TRUE(prefs.keys().isEmpty());
}

}  // namespace

namespace {

// A file that cannot be opened gives empty content, which cannot pass for any of the cases below
// since none of them is empty.
QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A preferences file QSettings cannot parse goes aside whole; the program
// runs on defaults, every later write reports success, and the person is
// told once where the old file went.
TEST(SettingsPreferencesStore, DamagedFileIsSetAsideAndWritesSucceedAfter)
{
    struct Case {
        const char* name;
        // Held as a QByteArray with an explicit length where needed, because the binary case
        // contains a zero byte that would end a C string.
        QByteArray content;
        bool damaged;
    };
    const Case cases[] = {
        {"section never closed", "[General\nidioma=en\n", true},
        {"a second section never closed", "[General]\nidioma=en\n[roto\n", true},
        {"a line with no value", "[General]\nidioma=en\nsolo una clave\n", true},
        {"binary garbage", QByteArray("\x01\x02\xff\xfe\x00 basura\n", 11), true},
        {"a sound file", "[General]\nidioma=en\nworker_recordar=true\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops notices left by earlier cases or tests, so that the count below belongs to this
        // file alone.
        platform::RepairNotices::take();
        QTemporaryDir dir;
        const QString file = dir.filePath("preferences.ini");
        {
            QFile ini(file);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.content);
        }
        {
            platform::SettingsPreferencesStore prefs(file);
            // Read straight after construction: the damaged file is moved when the store opens,
            // not at the first write.
            const QStringList aside = QDir(dir.path()).entryList({"preferences.ini.damaged-*"}, QDir::Files);
            const QList<platform::RepairNotice> notices = platform::RepairNotices::take();
            if (!c.damaged) {
                EXPECT_TRUE(aside.isEmpty());
                EXPECT_TRUE(notices.isEmpty());
                EXPECT_EQ(prefs.getString("idioma"), QString("en"));
                continue;
            }
            ASSERT_EQ(aside.size(), 1);
            // The file set aside must match the original byte for byte, so nothing the person had
            // is lost.
            EXPECT_EQ(fileContent(dir.filePath(aside.first())), c.content);
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices.first().kind, platform::RepairNotice::Kind::PreferencesReset);
            EXPECT_EQ(notices.first().setAsideAs, dir.filePath(aside.first()));
            // Nothing is salvaged from a damaged file, not even a readable line such as idioma=en
            // before the broken section.
            EXPECT_TRUE(prefs.keys().isEmpty());
            prefs.setBool("superAdminSesionRecordada", true);
            // Synced after each of two writes, to show that the old parse error does not come back
            // with a later one.
            EXPECT_TRUE(prefs.sync());
            prefs.setString("idioma", "de");
            EXPECT_TRUE(prefs.sync());
        }
        platform::SettingsPreferencesStore reopened(file);
        EXPECT_EQ(reopened.getBool("superAdminSesionRecordada"), true);
        EXPECT_EQ(reopened.getString("idioma"), QString("de"));
        // The file written after the reset parses normally, so reopening it raises no second
        // notice.
        EXPECT_FALSE(platform::RepairNotices::pending());
    }
}

}  // namespace
