#include "screens/maps/mapa_selector/selector_style.h"

#include <QFont>
#include <QLabel>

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

QString numeroCorto(double v)
{
    QString t = QString::number(v, 'g', 17);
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
