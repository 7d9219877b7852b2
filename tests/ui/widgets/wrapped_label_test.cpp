#include "widgets/wrapped_label.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <gtest/gtest.h>

namespace {

// A plain QLabel set up as `label` is: the reference its answers must match.
void copyInto(QLabel& plain, const QLabel& label)
{
    plain.setWordWrap(label.wordWrap());
    plain.setAlignment(label.alignment());
    plain.setFont(label.font());
    plain.setContentsMargins(label.contentsMargins());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setMinimumSize(label.minimumSize());
    plain.setText(label.text());
}

void expectSameHeights(const WrappedLabel& label, const char* step)
{
    QLabel plain;
    copyInto(plain, label);
    for (int width : {0, 40, 120, 121, 300, 520, 2000}) {
        // Asked twice: the second answer comes from what the first measured.
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << step << " at width " << width;
    }
}

}  // namespace

// The label's answers are a plain QLabel's, at every width, and they follow
// each change of what it measures: text, font, margins, indent and minimum
// size.
TEST(WrappedLabel, AnswersAsAPlainLabelAndFollowsEveryChange)
{
    WrappedLabel label;
    label.setAlignment(Qt::AlignCenter);
    label.setText(QStringLiteral("Bienvenido, ¿Cómo quieres acceder?"));
    expectSameHeights(label, "first text");

    const struct {
        const char* step;
        void (*change)(WrappedLabel&);
    } changes[] = {
        {"longer text",
         [](WrappedLabel& l) {
             l.setText(QStringLiteral("Una frase bastante más larga que ocupa varias líneas en una columna estrecha"));
         }},
        {"larger font",
         [](WrappedLabel& l) {
             QFont f = l.font();
             f.setPixelSize(24);
             l.setFont(f);
         }},
        {"bold font",
         [](WrappedLabel& l) {
             QFont f = l.font();
             f.setBold(true);
             l.setFont(f);
         }},
        {"margins", [](WrappedLabel& l) { l.setContentsMargins(10, 6, 30, 8); }},
        {"margin", [](WrappedLabel& l) { l.setMargin(5); }},
        {"indent", [](WrappedLabel& l) { l.setIndent(12); }},
        {"minimum size", [](WrappedLabel& l) { l.setMinimumSize(0, 90); }},
        {"right to left text",
         [](WrappedLabel& l) { l.setText(QStringLiteral("مرحبا، كيف تريد الدخول إلى التطبيق؟")); }},
    };
    for (const auto& c : changes) {
        c.change(label);
        expectSameHeights(label, c.step);
    }
}
