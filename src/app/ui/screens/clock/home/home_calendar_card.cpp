/*
 * Shows the current month as a coloured grid beside a five-row legend. The constructor builds the
 * widgets once, retranslate() sets the legend's labels, and refresh() recomputes everything that
 * depends on the date, the state or the skin. Legend rows are known by index alone, so the
 * constructor, retranslate() and refresh() must keep the same order. Clicks on a date are passed
 * on as diaPulsado.
 */
#include "screens/clock/home/home_calendar_card.h"

#include "platform/clock/clock.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/screen_style.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
HomeCalendarCard::HomeCalendarCard(QWidget* parent) : AppCard(parent)
{
    setObjectName(QStringLiteral("calendarCard"));
    setRadius(16);
    monthHeading_ = ScreenStyle::label(this, 14, true, "monthHeading");
    monthHeading_->setWordWrap(false);
    contentLayout()->addWidget(monthHeading_);
    auto* cr = new QHBoxLayout();
    cr->setSpacing(10);
    calendar_ = new MonthCalendar(this);
    calendar_->setObjectName(QStringLiteral("homeCalendar"));
    calendar_->setShowsSelection(false);
    calendar_->setFitRows(true);
    connect(calendar_, &MonthCalendar::dateClicked, this, &HomeCalendarCard::diaPulsado);
    cr->addWidget(calendar_, 65, Qt::AlignTop);
    auto* legendBox = new QVBoxLayout();
    legendBox->setSpacing(8);
    legendBox->addStretch(1);
    // Starting colours by row. refresh() gives rows 0 and 3 the accent instead, while rows 1, 2
    // and 4 keep these.
    const QColor legendColors[5] = {ScreenStyle::kViolet, ScreenStyle::kGreen, ScreenStyle::kRed, ScreenStyle::kViolet, ScreenStyle::kViolet};
    for (int i = 0; i < 5; ++i) {
        legend_[i] = new LegendItem(legendColors[i], i == 3, this);
        legend_[i]->setObjectName(QStringLiteral("legend%1").arg(i));
        legendBox->addWidget(legend_[i]);
    }
    legendBox->addStretch(1);
    cr->addLayout(legendBox, 35);
    contentLayout()->addLayout(cr);
}

QString HomeCalendarCard::horasMin(double horas, const QString& lang)
{
    // Written as a negation so that NaN is caught along with zero and negative hours; a plain
    // "horas <= 0" would let NaN through to the rounding.
    if (!(horas > 0))
        return AppTexts::horasYMinutos(lang, 0, 0);
    // To the nearest minute, halves away from zero.
    const qint64 total = qint64(std::llround(horas * 60));
    return AppTexts::horasYMinutos(lang, total / 60, total % 60);
}

void HomeCalendarCard::retranslate(const QString& lang)
{
    legend_[0]->setLabel(AppTexts::hoy(lang));
    legend_[1]->setLabel(AppTexts::enZonaCorto(lang));
    legend_[2]->setLabel(AppTexts::fueraZonaCorto(lang));
    legend_[3]->setLabel(AppTexts::trabajados(lang));
    legend_[4]->setLabel(AppTexts::totalFacturado(lang));
}

void HomeCalendarCard::refresh(const HomeScreenState& s, const QString& lang, const AppSkinPalette& p, AppSkin skin,
                               bool dark, const QColor& accent)
{
    // An outline, a soft shadow in light only.
    setFill(p.surface);
    setBorder(p.border);
    setShadow(dark ? QColor() : QColor(15, 23, 42, 40));
    // Read once, so the heading, the grid and the day colours agree even if midnight passes during
    // the refresh.
    const QDate hoy = platform::Clock::current().nowLocal().date();
    calendar_->setToday(hoy);
    calendar_->setMonth(hoy.year(), hoy.month());
    // QDate counts months from 1 and the list of names from 0.
    monthHeading_->setText(AppTexts::meses(lang).value(hoy.month() - 1) + QLatin1Char(' ')
                           + QString::number(hoy.year()));
    // Days count from 1 as in QDate, where 6 and 7 are Saturday and Sunday; those two get the
    // faded red.
    QList<QColor> weekdays;
    for (int d = 1; d <= 7; ++d)
        weekdays.append(d >= 6 ? ScreenStyle::withAlpha(ScreenStyle::kRed, 0.6) : ScreenStyle::kGrey);
    calendar_->setWeekdayColors(weekdays);
    // The first rule that applies colours the day.
    QHash<QDate, MonthCalendar::DayLook> looks;
    const QDate first(hoy.year(), hoy.month(), 1);
    // Ends at the first day of the next month, so it fits any month length: in a 28-day February
    // it adds 28 looks and stops at 1 March.
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
        MonthCalendar::DayLook look;
        // Today comes first, so it keeps the accent even when it was worked or out of zone. A past
        // day found in both sets shows red, because the out-of-zone test precedes the worked one.
        if (d == hoy) {
            const bool blackInk = dark && (skin == AppSkin::titanium || skin == AppSkin::monochrome);
            look = {accent, blackInk ? QColor(Qt::black) : QColor(Qt::white), true};
        } else if (s.diasFueraZona().contains(d.day())) {
            look = {ScreenStyle::withAlpha(ScreenStyle::kRed, 0.15), ScreenStyle::kRed, true};
        } else if (s.diasTrabajados().contains(d.day())) {
            look = {ScreenStyle::withAlpha(ScreenStyle::kGreen, 0.15), ScreenStyle::kGreen, true};
        } else if (d > hoy) {
            look = {QColor(), ScreenStyle::withAlpha(ScreenStyle::kGrey, 0.3), false};
        } else if (d.dayOfWeek() <= 5) {
            look = {QColor(), ScreenStyle::kGrey, false};
        } else {
            look = {QColor(), ScreenStyle::withAlpha(ScreenStyle::kRed, 0.45), false};
        }
        looks.insert(d, look);
    }
    calendar_->setDayLooks(looks);

    // Counts the worked days that are not out of zone. With days 3, 4 and 5 worked and 5 out of
    // zone, the rows read 2 in zone, 1 out of zone and 3 worked.
    int enZona = 0;
    for (int d : s.diasTrabajados())
        if (!s.diasFueraZona().contains(d))
            ++enZona;
    const QString dias = QLatin1Char(' ') + AppTexts::diasAbreviado(lang);
    legend_[0]->setColor(accent);
    legend_[0]->setValue(QString());
    legend_[1]->setValue(QString::number(enZona) + dias);
    legend_[2]->setValue(QString::number(s.diasFueraZona().size()) + dias);
    legend_[3]->setColor(accent);
    legend_[3]->setValue(QString::number(s.diasTrabajados().size()) + dias);
    legend_[4]->setValue(horasMin(s.horasMes(), lang));
    for (LegendItem* item : legend_)
        item->setLabelColor(ScreenStyle::kGrey);
}
