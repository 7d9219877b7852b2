/*
 * Compares the heights and size hints of a WrappedLabel with those of a plain QLabel holding the
 * same settings. One label lives through the whole test and takes a list of changes in turn, so an
 * answer wrongly kept from an earlier state shows up as a difference. After each change a new
 * reference label is filled from the label's own getters and both are asked the same questions.
 */
#include "widgets/wrapped_label.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <gtest/gtest.h>

namespace {

// A plain QLabel set up as `label` is: the reference its answers must match.
void copyInto(QLabel& plain, const QLabel& label)
{
    // Each property the steps below change has to be copied here; otherwise the reference keeps
    // its default and the comparison fails for the wrong reason.
    plain.setWordWrap(label.wordWrap());
    plain.setAlignment(label.alignment());
    plain.setFont(label.font());
    plain.setContentsMargins(label.contentsMargins());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setMinimumSize(label.minimumSize());
    plain.setMaximumSize(label.maximumSize());
    plain.setTextFormat(label.textFormat());
    plain.setTextInteractionFlags(label.textInteractionFlags());
    // A label that never had a text measures as no text label at all.
    plain.setText(QStringLiteral("x"));
    plain.setText(label.text());
}

void expectSameHeights(const WrappedLabel& label, const char* step)
{
    // New on each call, so the reference carries no measurement over from an earlier step.
    QLabel plain;
    copyInto(plain, label);
    // Asked twice: the second answer comes from what the first measured.
    for (int ask = 0; ask < 2; ++ask) {
        // The range runs from no width to the largest a widget can have, with 120 and 121 as close
        // neighbours that must not be confused. Once the margin steps have run, contents margins
        // of 10 and 30 plus a margin of 5 on each side take 50 pixels, so widths 0, 1 and 40 leave
        // no room for text while 97 leaves 47, less any indent.
        for (int width : {0, 1, 40, 97, 120, 121, 300, 333, 520, 2000, QWIDGETSIZE_MAX})
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << step << " at width " << width;
        EXPECT_EQ(label.sizeHint(), plain.sizeHint()) << step;
        EXPECT_EQ(label.minimumSizeHint(), plain.minimumSizeHint()) << step;
    }
}

}  // namespace

// The label's answers (heights at every width, size hints) are a plain
// QLabel's, and they follow each change of what it measures: text, font,
// margins, indent, alignment and size limits, and the kinds of text it
// leaves to QLabel.
TEST(WrappedLabel, AnswersAsAPlainLabelAndFollowsEveryChange)
{
    WrappedLabel label;
    label.setAlignment(Qt::AlignCenter);
    label.setText(QStringLiteral("Bienvenido, ¿Cómo quieres acceder?"));
    expectSameHeights(label, "first text");

    // The changes add up, so their order matters: each step starts from all that the earlier ones
    // left. The bold step, for instance, is measured at the 24 pixels set just before it, and the
    // minimum height of 90 stays to the end.
    const struct {
        const char* step;
        // A plain function pointer is enough because the lambdas capture nothing.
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
        {"left aligned", [](WrappedLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"right aligned",
         [](WrappedLabel& l) {
             // Alignment and text change together, with no measurement between them.
             l.setAlignment(Qt::AlignRight | Qt::AlignBottom);
             l.setText(QStringLiteral("Entrada registrada a las 08:00 en la oficina central de la empresa"));
         }},
        {"no indent", [](WrappedLabel& l) { l.setIndent(-1); }},
        {"narrow maximum", [](WrappedLabel& l) { l.setMaximumWidth(180); }},
        {"word longer than the column",
         [](WrappedLabel& l) { l.setText(QStringLiteral("Supercalifragilisticoespialidoso   con   espacios   ")); }},
        {"small font",
         [](WrappedLabel& l) {
             QFont f = l.font();
             // Undoes both earlier font steps at once, from 24 pixels and bold to 11 and regular.
             f.setPixelSize(11);
             f.setBold(false);
             l.setFont(f);
         }},
        {"one word", [](WrappedLabel& l) { l.setText(QStringLiteral("Hola")); }},
        {"rich text", [](WrappedLabel& l) { l.setText(QStringLiteral("<b>Hola</b> de nuevo, con texto")); }},
        {"line breaks",
         [](WrappedLabel& l) { l.setText(QStringLiteral("Primera línea\nSegunda línea algo más larga")); }},
        {"selectable",
         [](WrappedLabel& l) {
             l.setText(QStringLiteral("Un texto que se puede seleccionar con el ratón"));
             // The flag stays set, so the empty text of the last step is measured on a selectable
             // label.
             l.setTextInteractionFlags(Qt::TextSelectableByMouse);
         }},
        {"empty", [](WrappedLabel& l) { l.setText(QString()); }},
    };
    for (const auto& c : changes) {
        c.change(label);
        // The step's name goes into the failure message, which tells which change broke the match.
        expectSameHeights(label, c.step);
    }
}
