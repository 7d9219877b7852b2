#include "texts/text_join.h"

#include <gtest/gtest.h>

TEST(TextJoin, BlankOnlyWhereTheScriptWritesOne)
{
    struct Case {
        const char* head;
        const char* tail;
        const char* joined;
    };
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
