/*
 * Formats hours, the distance to the target and the warning about records, reads a company colour,
 * and builds the total card and the metric tile. Both builders settle the background first and
 * then derive the text colour from it, so a change of fill belongs before that step. Colours are
 * fixed into style sheets when a widget is built, and metricTile also reads the current theme, so
 * a change of theme needs new widgets.
 */
#include "screens/reports/report_summary_widgets.h"

#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"

#include <QLabel>
#include <QVariant>
#include <QVBoxLayout>

#include <cmath>

namespace ReportSummary {

QString horasConMinutos(double horas, const QString& lang)
{
    // Written as a negation so that NaN takes this branch along with zero and negative hours.
    if (!(horas > 0))
        return QStringLiteral("0") + AppTexts::minutosAbreviado(lang);
    // Rounds the whole amount to minutes before splitting it, so the minutes part cannot come out
    // as 60: 1.999 hours is 119.94 minutes, rounds to 120 and gives 2 hours 0 minutes.
    const qint64 m = std::llround(horas * 60.0);
    return AppTexts::horasYMinutos(lang, m / 60, m % 60);
}

QString targetChipText(double billed, int objetivo, const QString& lang)
{
    const double d = billed - objetivo;
    // Only the plus has to be added, as a negative number brings its own minus: 160.5 against 168
    // gives "-7.5", and a total exactly on target gives "+0.0".
    const QString sign = d >= 0 ? QStringLiteral("+") : QString();
    return sign + QString::number(d, 'f', 1) + AppTexts::horaAbreviada(lang) + QLatin1Char(' ')
           + (d >= 0 ? AppTexts::sobreObjetivo(lang) : AppTexts::bajoObjetivo(lang));
}

QString advertenciaRegistros(int p, int r, const QString& lang)
{
    // Tested first, since either single test below would also match and drop the other count. With
    // neither kind of record the result is an empty string.
    if (p >= 1 && r >= 1)
        return AppTexts::advertenciaAdminPendientesYRechazados(lang, p, r);
    if (p >= 1)
        return AppTexts::advertenciaAdminPendientes(lang, p);
    if (r >= 1)
        return AppTexts::advertenciaAdminRechazados(lang, r);
    return {};
}

QColor brandColor(const QVariant& colorHex)
{
    const QColor fallback(0x6D39D9);
    // Only a string is read; an invalid value or a number gets the fallback.
    if (colorHex.typeId() != QMetaType::QString)
        return fallback;
    QString hex = colorHex.toString().remove(QLatin1Char('#')).trimmed();
    // Six digits get an opaque alpha in front: "#3B82F6" becomes "FF3B82F6". Eight digits are
    // taken as they are, alpha first, and any other length falls back.
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return fallback;
    bool ok = false;
    // ok turns false when a character is not a hex digit, which leads to the fallback instead of a
    // black colour from the returned 0.
    const uint argb = hex.toUInt(&ok, 16);
    return ok ? QColor::fromRgba(argb) : fallback;
}

AppCard* totalCard(double billed, int objetivo, const QString& lang, const QColor& fill, double chipBelowAlpha,
                   QWidget* parent)
{
    auto* total = new AppCard(parent);
    total->setObjectName(QStringLiteral("totalCard"));
    // White on the brand colour where it reads; a light fill (a yellow
    // company colour, the monochrome skin's grey) takes dark text, a mid one
    // is deepened a little.
    const AppTheme::ReadableFill readable = AppTheme::readableFill(fill);
    total->setFill(readable.fill);
    const QColor ink = readable.text;
    // Any ink but white means the fill is light. The white chip is then raised from alpha 51, a
    // fifth, to 150, about 0.59, to stand out from it.
    const bool lightFill = ink != QColor(Qt::white);
    auto* title = new QLabel(AppTexts::totalWorkedHours(lang), total);
    auto* value = new QLabel(horasConMinutos(billed, lang), total);
    value->setObjectName(QStringLiteral("totalValue"));
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(ink)));
    value->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 34px; font-weight: 800;")
                             .arg(AppTheme::css(ink)));
    // The same test as in targetChipText, so the chip's colour agrees with its words; change the
    // two together.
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

AppCard* metricTile(const QString& label, const QString& value, const QColor& color, const QString& name, bool tinted,
                    const QColor& border, const QColor& backdrop, QWidget* parent)
{
    auto* card = new AppCard(parent);
    // Read before setFill replaces it: the card's own fill is the ground for the tint when no
    // backdrop is given.
    QColor under = card->fill();
    if (tinted) {
        QColor faint = color;
        faint.setAlphaF(0.10f);
        card->setFill(faint);
        card->setRadius(14);
        // The tint as painted (its alpha in whole steps) over the backdrop.
        const QColor base = backdrop.isValid() ? backdrop : under;
        const float a = faint.alphaF();
        // Moves each channel a tenth of the way to the tile's colour: a base of 1.0 and a colour
        // of 0.2 give 0.92. Both text colours below are fitted to this result.
        under = QColor::fromRgbF(base.redF() + (color.redF() - base.redF()) * a,
                                 base.greenF() + (color.greenF() - base.greenF()) * a,
                                 base.blueF() + (color.blueF() - base.blueF()) * a);
    } else {
        // An untinted tile keeps the card's own fill and ignores backdrop.
        card->setBorder(border);
    }
    // A tinted tile's colour is a blend the painter rounds: a little room.
    const QColor ink = AppTheme::readableText(color, under, AppTheme::kMinTextContrast + (tinted ? 0.15 : 0));
    card->setPadding(12);
    auto* l = new QLabel(label, card);
    l->setTextFormat(Qt::PlainText);
    // The label in the muted tone, made to read on the tile in either theme.
    const QColor muted = AppearanceScope::current().isDark() ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    l->setStyleSheet(QStringLiteral("font-size: 12px; background: transparent; color: %1;")
                         .arg(AppTheme::css(AppTheme::readableText(muted, under))));
    l->setWordWrap(true);
    auto* v = new QLabel(value, card);
    v->setTextFormat(Qt::PlainText);
    // The name goes on the value label and not on the card, so a lookup by it finds the text of
    // the figure.
    v->setObjectName(name);
    v->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; background: transparent; color: %1;")
                         .arg(AppTheme::css(ink)));
    card->contentLayout()->addWidget(l);
    card->contentLayout()->addWidget(v);
    return card;
}

}  // namespace ReportSummary
