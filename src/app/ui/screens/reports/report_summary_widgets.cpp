#include "screens/reports/report_summary_widgets.h"

#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace ReportSummary {

QString horasConMinutos(double horas, const QString& lang)
{
    if (!(horas > 0))
        return QStringLiteral("0") + AppTexts::minutosAbreviado(lang);
    const qint64 m = std::llround(horas * 60.0);
    return AppTexts::horasYMinutos(lang, m / 60, m % 60);
}

QString targetChipText(double billed, int objetivo, const QString& lang)
{
    const double d = billed - objetivo;
    const QString sign = d >= 0 ? QStringLiteral("+") : QString();
    return sign + QString::number(d, 'f', 1) + AppTexts::horaAbreviada(lang) + QLatin1Char(' ')
           + (d >= 0 ? AppTexts::sobreObjetivo(lang) : AppTexts::bajoObjetivo(lang));
}

AppCard* totalCard(double billed, int objetivo, const QString& lang, const QColor& fill, double chipBelowAlpha,
                   QWidget* parent)
{
    auto* total = new AppCard(parent);
    total->setObjectName(QStringLiteral("totalCard"));
    total->setFill(fill);
    // A very light fill (the monochrome skin's light grey) needs dark text.
    const bool lightFill = fill.lightnessF() > 0.75;
    const QColor ink = lightFill ? QColor(0x1C1C1E) : QColor(Qt::white);
    auto* title = new QLabel(AppTexts::totalWorkedHours(lang), total);
    auto* value = new QLabel(horasConMinutos(billed, lang), total);
    value->setObjectName(QStringLiteral("totalValue"));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(ink)));
    value->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 34px; font-weight: 800;")
                             .arg(AppTheme::css(ink)));
    const bool above = billed - objetivo >= 0;
    QColor chipFill = above ? QColor(255, 255, 255, lightFill ? 150 : 51) : QColor(0xEF4444);
    if (!above)
        chipFill.setAlphaF(static_cast<float>(chipBelowAlpha));
    auto* chip = new QLabel(targetChipText(billed, objetivo, lang), total);
    chip->setObjectName(QStringLiteral("targetChip"));
    chip->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700; padding: 4px 10px; border-radius: 10px; background: %2;")
            .arg(AppTheme::css(ink), AppTheme::css(chipFill)));
    total->contentLayout()->addWidget(title);
    total->contentLayout()->addWidget(value);
    total->contentLayout()->addWidget(chip, 0, Qt::AlignLeading);
    return total;
}

AppCard* metricTile(const QString& label, const QString& value, const QColor& color, const QString& name,
                    bool tinted, const QColor& border, QWidget* parent)
{
    auto* card = new AppCard(parent);
    if (tinted) {
        QColor faint = color;
        faint.setAlphaF(0.10f);
        card->setFill(faint);
        card->setRadius(14);
    } else {
        card->setBorder(border);
    }
    card->setPadding(12);
    auto* l = new QLabel(label, card);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-size: 12px; background: transparent;"));
    l->setWordWrap(true);
    auto* v = new QLabel(value, card);
    v->setTextFormat(Qt::PlainText);
    v->setObjectName(name);
    v->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; background: transparent; color: %1;")
                         .arg(AppTheme::css(color)));
    card->contentLayout()->addWidget(l);
    card->contentLayout()->addWidget(v);
    return card;
}

}  // namespace ReportSummary
