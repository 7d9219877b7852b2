#include "theme/app_theme.h"

#include "platform/fonts/font_match.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

// The face the application writes in for a generic family name is the one
// Qt itself draws that name with: the direct match of the system's font
// configuration gives the same family as loading a font of the name does.
TEST(FontFamily, AGenericNameMatchesTheFaceQtDrawsItWith)
{
    for (const char* generic : {"Sans Serif", "Serif", "Monospace", "sans-serif"}) {
        const QString name = QString::fromLatin1(generic);
        const QString matched = platform::matchedFontFamily(name);
        ASSERT_FALSE(matched.isEmpty()) << generic;
        EXPECT_EQ(matched, QFontInfo(QFont(name)).family()) << generic;
    }
    EXPECT_TRUE(platform::matchedFontFamily(QString()).isEmpty());
}

// The application's families start with a family of the font database (the
// desktop's font, or the face its generic name stands for), never with the
// generic name itself, which Qt would pass over for the next family.
TEST(FontFamily, TheApplicationFamiliesStartWithARealFamily)
{
    const QStringList families = AppTheme::fontFamilies();
    ASSERT_FALSE(families.isEmpty());
    EXPECT_TRUE(QFontDatabase::hasFamily(families.first())) << families.first().toStdString();
    EXPECT_EQ(families.first(), QFontInfo(QFont(AppTheme::fontFamily())).family());
}
