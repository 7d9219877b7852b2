#include "platform/preferences/settings_preferences_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SettingsPreferencesStore, ValuesSurviveAReopenWithTheirKinds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("prefs.ini");
    {
        platform::SettingsPreferencesStore prefs(file);
        prefs.setString("idioma", "ar");
        prefs.setBool("worker_recordar", true);
        prefs.setInt("contador", 42);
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
    EXPECT_EQ(prefs.getDouble("n"), 3.0);
    prefs.clear();
    EXPECT_TRUE(prefs.keys().isEmpty());
}

}  // namespace
