#include "widgets/app_icons.h"
#include "widgets/brand_button.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <gtest/gtest.h>

// The button's width for its label is the label's width in its font, as
// QFontMetrics gives it, after every change of text, font or glyph.
TEST(BrandButtonLabel, SizeHintFollowsTextFontAndGlyph)
{
    BrandButton button(BrandButton::Style::gradient);
    const auto expected = [&button](bool glyph) {
        return QFontMetrics(button.font()).horizontalAdvance(button.text()) + (glyph ? 24 + 10 : 0) + 48;
    };
    const struct {
        const char* step;
        void (*change)(BrandButton&);
        bool glyph;
    } steps[] = {
        {"first text", [](BrandButton& b) { b.setText(QStringLiteral("SOY TRABAJADOR")); }, false},
        {"longer text", [](BrandButton& b) { b.setText(QStringLiteral("SOY ADMINISTRADOR")); }, false},
        {"larger font",
         [](BrandButton& b) {
             QFont f = b.font();
             f.setPixelSize(22);
             b.setFont(f);
         },
         false},
        {"glyph", [](BrandButton& b) { b.setIconGlyph(AppIcon::person); }, true},
        {"arabic text", [](BrandButton& b) { b.setText(QStringLiteral("أنا عامل")); }, true},
        {"no text", [](BrandButton& b) { b.setText(QString()); }, true},
    };
    for (const auto& s : steps) {
        s.change(button);
        // Asked twice: the second answer comes from what the first measured.
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(button.sizeHint().width(), expected(s.glyph)) << s.step;
    }
}

// In the button's own font, texts whose last glyph reaches past its advance
// (Arabic) still count by their advance, as QFontMetrics measures them.
TEST(BrandButtonLabel, SizeHintIsTheAdvanceInTheButtonsFont)
{
    for (const QString& text :
         {QStringLiteral("أنا عامل"), QStringLiteral("أنا مسؤول"), QStringLiteral("SOY TRABAJADOR"),
          QStringLiteral("Soy administrador"), QStringLiteral("Con espacio al final ")}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            BrandButton button(BrandButton::Style::outlined);
            button.setLayoutDirection(direction);
            button.setText(text);
            EXPECT_EQ(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance(text) + 48)
                << text.toStdString() << (direction == Qt::RightToLeft ? " right to left" : "");
        }
    }
}
