/*
 * Shared helpers for the zone picker: labels, page colours, and numbers written so that they parse
 * back to the same double. They keep no state.
 */
#include "screens/maps/mapa_selector/selector_style.h"

#include <QFont>
#include <QLabel>
#include <QScrollArea>

namespace zonasel {

QLabel* etiqueta(int px, int weight, bool wrap)
{
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}

QColor pintarPagina(QWidget* pagina, QScrollArea* scroll, QWidget* cuerpo, const QColor& fondo, bool dark)
{
    QPalette page = pagina->palette();
    page.setColor(QPalette::Window, fondo);
    page.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(0x11, 0x18, 0x27));
    pagina->setPalette(page);
    pagina->setAutoFillBackground(true);
    // The scroll area, its viewport and its content each paint their own background, so each gets
    // the palette. The content is null until one is set.
    for (QWidget* w : {static_cast<QWidget*>(scroll), scroll->viewport(), scroll->widget()}) {
        if (!w)
            continue;
        w->setPalette(page);
        w->setAutoFillBackground(true);
    }
    cuerpo->setPalette(page);
    return page.color(QPalette::WindowText);
}

void colorear(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QString numeroCorto(double v)
{
    QString t = QString::number(v, 'g', 17);
    // Adds digits until the text reads back exactly: -0.481 fails as -0.5 and -0.48 and stops at
    // three digits. Seventeen digits are enough for any finite double.
    for (int p = 1; p <= 17; ++p) {
        const QString c = QString::number(v, 'g', p);
        if (c.toDouble() == v) {
            t = c;
            break;
        }
    }
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
        t += QStringLiteral(".0");
    return t;
}

// Same search as numeroCorto(), without the added ".0".
QString numeroMinimo(double v)
{
    for (int p = 1; p <= 17; ++p) {
        const QString c = QString::number(v, 'g', p);
        if (c.toDouble() == v)
            return c;
    }
    return QString::number(v, 'g', 17);
}

}  // namespace zonasel
