/*
 * Builds and restyles labels through their font and palette alone.
 */
#include "widgets/plain_text_label.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

QLabel* plainTextLabel(QWidget* parent, int pointSize, bool bold, bool wrap)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}

void styleLabelText(QLabel* label, int pixelSize, const QColor& color, int weight)
{
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    // A negative weight, such as the default -1, keeps the weight the font already has.
    if (weight >= 0)
        f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    // Starts from the label's own palette so that the other roles survive.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
