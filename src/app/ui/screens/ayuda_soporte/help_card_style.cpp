#include "screens/ayuda_soporte/help_card_style.h"

#include "theme/app_theme.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace helpcard {

AppIcon iconFor(HelpIcon icon)
{
    switch (icon) {
    case HelpIcon::person: return AppIcon::person;
    case HelpIcon::adminShield: return AppIcon::shield;
    case HelpIcon::playCircle: return AppIcon::play;
    case HelpIcon::locationPin: return AppIcon::pin;
    case HelpIcon::hoursChart: return AppIcon::chart;
    case HelpIcon::accessBadge: return AppIcon::badge;
    case HelpIcon::building: return AppIcon::building;
    case HelpIcon::people: return AppIcon::people;
    case HelpIcon::locationArrow: return AppIcon::locationArrow;
    case HelpIcon::reportChart: return AppIcon::reportChart;
    case HelpIcon::paintbrush: return AppIcon::paintbrush;
    }
    return AppIcon::question;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

void styleLabel(QLabel* label, const QColor& color, int px, int weight)
{
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // The label's own style sheet: a screen that opens this one inside its
    // pages may style every QLabel below it, and a style sheet rule wins over
    // a palette when the label is first polished there.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(AppTheme::css(color)));
}

QLabel* plainLabel(int px, int weight, bool wrap)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    return label;
}

}  // namespace helpcard
