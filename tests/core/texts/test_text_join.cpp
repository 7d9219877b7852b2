/*
 * Checks three independent helpers that finish texts built from pieces: joinTextFragments()
 * decides whether a blank goes between two fragments, withEllipsis() adds "…" where none is
 * present, and endSentence() adds the language's full stop. Each test runs a table of UTF-8
 * literals.
 */
#include "texts/text_join.h"

#include <gtest/gtest.h>

TEST(TextJoin, BlankOnlyWhereTheScriptWritesOne)
{
    struct Case {
        const char* head;
        const char* tail;
        const char* joined;
    };
    // Both sides decide: "语言已切换为" takes no blank before "中文" but one before "English", while the
    // full-width colon takes none even before a flag. An empty side adds no blank.
    const Case cases[] = {
        {"Idioma cambiado a", "Español", "Idioma cambiado a Español"},
        {"言語を変更しました：", "日本語", "言語を変更しました：日本語"},
        {"已应用皮肤：", "经典", "已应用皮肤：经典"},
        {"语言已切换为", "中文", "语言已切换为中文"},
        {"语言已切换为", "English", "语言已切换为 English"},
        {"تم تغيير اللغة إلى", "العربية", "تم تغيير اللغة إلى العربية"},
        {"", "Español", "Español"},
        {"Idioma:", "", "Idioma:"},
        // A flag (outside the basic plane) is no ideograph.
        {"言語を変更しました：", "🇯🇵 日本語", "言語を変更しました：🇯🇵 日本語"},
        {"Skin", "🇪🇸", "Skin 🇪🇸"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(joinTextFragments(QString::fromUtf8(c.head), QString::fromUtf8(c.tail)), QString::fromUtf8(c.joined));
    }
}

TEST(TextJoin, EllipsisOnlyWhereTheTextHasNone)
{
    // Three plain dots already count as an ellipsis, and an empty text becomes "…" alone.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Enviando a", "Enviando a…"},
        {"Envoi…", "Envoi…"},
        {"A enviar...", "A enviar..."},
        {"正在发送", "正在发送…"},
        {"", "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withEllipsis(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST(TextJoin, SentenceEndsWithItsLanguagesFullStop)
{
    // The dot inside "1.2" does not count as an ending.
    const struct {
        const char* lang;
        const char* text;
        const char* ended;
    } cases[] = {
        {"es", "Estás a 1.2 km de Oficina", "Estás a 1.2 km de Oficina."},
        {"zh", "您距离目标区域 1.2 公里，区域：Oficina", "您距离目标区域 1.2 公里，区域：Oficina。"},
        {"ja", "現在地からの距離は 1.2 km です。エリア：本社", "現在地からの距離は 1.2 km です。エリア：本社。"},
        {"ar", "أنت على بُعد 1.2 كم من المكتب", "أنت على بُعد 1.2 كم من المكتب."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endSentence(QString::fromUtf8(c.text), QString::fromLatin1(c.lang)), QString::fromUtf8(c.ended))
            << c.lang;
}
