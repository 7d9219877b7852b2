/*
 * Builds plain-text labels and derives colours without keeping any state.
 */
#include "widgets/screen_style.h"

#include <QFont>
#include <QLabel>

namespace ScreenStyle {

QLabel* label(QWidget* parent, qreal pointSize, bool bold, const char* name)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QColor withAlpha(QColor c, qreal alpha)
{
    // Replaces the colour's alpha; it does not multiply it.
    c.setAlphaF(float(alpha));
    return c;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Each channel moves linearly: 0.2 toward 0.6 at t 0.25 gives 0.3. The alpha of both inputs is
    // ignored.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

QString css(const QColor& c)
{
    // The form is #AARRGGBB, alpha first.
    return c.name(QColor::HexArgb);
}

}  // namespace ScreenStyle
