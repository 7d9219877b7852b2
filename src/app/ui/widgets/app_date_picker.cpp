/*
 * Lets the user choose a date or a time in a dialog and shows the choice in a form field. A click
 * on the field starts its pick() coroutine, which awaits pickDate() or pickTime(); these put a
 * picker on the navigator and wait for its route to close. The action row settles the outcome:
 * Cancel closes with an invalid QVariant, which becomes nullopt, and Accept closes with the value
 * read at that moment. The field then stores the value, redraws its text and emits its signal, so
 * a cancelled dialog leaves it as it was.
 */
#include "widgets/app_date_picker.h"

#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/month_calendar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QString lang()
{
    return AppearanceScope::current().languageCode();
}

// Both pickers call this from their paintEvent, which gives them the same surface, border and
// corners as an AppDialog.
void paintCard(QWidget* w)
{
    QPainter p(w);
    AppDialog::paintCard(p, QRectF(w->rect()));
}

// Cancel (flat) and Accept, each closing the route with its value.
QHBoxLayout* actionRow(QWidget* owner, QPushButton** acceptOut, std::function<QVariant()> acceptValue)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(AppTexts::cancelar(lang()), owner);
    cancel->setFlat(true);
    auto* accept = new QPushButton(AppTexts::confirmar(lang()), owner);
    accept->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(accept);
    QPointer<QWidget> self(owner);
    // The invalid QVariant marks a cancel; pickDate() and pickTime() test for it with isValid().
    QObject::connect(cancel, &QPushButton::clicked, owner, [self] {
        if (self)
            closeRoute(self, QVariant());
    });
    // acceptValue runs at the click, not when the row is built, so it returns what is selected by
    // then. It reads the picker it was made in, so the owner is checked before it is called.
    QObject::connect(accept, &QPushButton::clicked, owner, [self, acceptValue] {
        if (self)
            closeRoute(self, acceptValue());
    });
    // The date picker takes the button so that it can disable it while no day is chosen. The time
    // picker passes null: its spin boxes hold a valid time at every moment.
    if (acceptOut)
        *acceptOut = accept;
    return row;
}

}  // namespace

// An invalid date comes back unchanged, so "nothing chosen" survives the clamping, and an invalid
// bound leaves its side open. With a range of 10 to 20 March, 25 March gives 20 March and 3 March
// gives 10 March. min must not lie after max: a date below min returns min without a look at max.
QDate AppDatePicker::clampInto(const QDate& date, const QDate& min, const QDate& max)
{
    if (!date.isValid())
        return date;
    if (min.isValid() && date < min)
        return min;
    if (max.isValid() && date > max)
        return max;
    return date;
}

AppDatePicker::AppDatePicker(const QDate& asked, const QDate& min, const QDate& max, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    previous_ = new AppIconButton(AppIcon::chevronLeft, QString(), this);
    next_ = new AppIconButton(AppIcon::chevronRight, QString(), this);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    QFont tf = title_->font();
    tf.setPixelSize(16);
    tf.setBold(true);
    title_->setFont(tf);
    head->addWidget(previous_);
    head->addWidget(title_, 1);
    head->addWidget(next_);
    col->addLayout(head);
    calendar_ = new MonthCalendar(this);
    // A date outside the range would open a month with nothing to pick, or
    // be accepted as it is: it starts at the nearer end instead.
    const QDate initial = clampInto(asked, min, max);
    // Without a chosen date only the month shown comes from today, moved into the range; no day is
    // selected. With max at 30 April and today 5 May, the picker opens on April with Accept
    // disabled.
    const QDate start = initial.isValid() ? initial : clampInto(QDate::currentDate(), min, max);
    calendar_->setDateRange(min, max);
    calendar_->setSelectedDate(initial);
    col->addWidget(calendar_, 1);
    col->addLayout(actionRow(this, &accept_, [this] { return QVariant(date()); }));
    accept_->setEnabled(initial.isValid());
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        // Counting from the first of the month lets QDate carry the year: January 2025 less one
        // month is December 2024.
        const QDate d = QDate(calendar_->year(), calendar_->month(), 1).addMonths(-1);
        showMonth(d.year(), d.month());
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        const QDate d = QDate(calendar_->year(), calendar_->month(), 1).addMonths(1);
        showMonth(d.year(), d.month());
    });
    // Month changes made inside the calendar come through showMonth() too, so the title and button
    // labels keep up with them.
    connect(calendar_, &MonthCalendar::monthChanged, this, &AppDatePicker::showMonth);
    // Accept may have started disabled for want of a date; a click on a day is what enables it.
    connect(calendar_, &MonthCalendar::dateClicked, this, [this] { accept_->setEnabled(true); });
    showMonth(start.year(), start.month());
    setMinimumWidth(320);
    calendar_->setFocus();
}

// The one place that sets the month: calendar, title and both button labels change together. The
// header buttons, the calendar's signal and the constructor all go through it.
void AppDatePicker::showMonth(int year, int month)
{
    calendar_->setMonth(year, month);
    title_->setText(AppTexts::monthName(lang(), month) + QLatin1Char(' ') + QString::number(year));
    const QDate first(year, month, 1);
    // Each arrow is labelled with the month it leads to, so in January the previous one reads
    // December.
    previous_->setLabel(AppTexts::monthName(lang(), first.addMonths(-1).month()));
    next_->setLabel(AppTexts::monthName(lang(), first.addMonths(1).month()));
}

QDate AppDatePicker::date() const
{
    return calendar_->selectedDate();
}

void AppDatePicker::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

QCoro::Task<std::optional<QDate>> AppDatePicker::pickDate(QWidget* context, QDate initial, QDate min, QDate max)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    DialogOptions options;
    options.maxWidth = 400;
    const QVariant result = co_await navigator->showDialog(new AppDatePicker(initial, min, max), options);
    // A QVariant holding a QDate is valid even when that date is null, so this test tells only
    // Cancel or dismissal from Accept. The disabled Accept button is what keeps an unchosen date
    // from being returned.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toDate();
}

AppTimePicker::AppTimePicker(const QTime& initial, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 16);
    col->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    hours_ = new QSpinBox(this);
    hours_->setRange(0, 23);
    minutes_ = new QSpinBox(this);
    minutes_->setRange(0, 59);
    for (auto* spin : {hours_, minutes_}) {
        // Stepping past an end goes round: 23 goes on to 0 for hours, 59 to 0 for minutes. The two
        // boxes are not linked, so minutes going round leave the hour alone.
        spin->setWrapping(true);
        spin->setAlignment(Qt::AlignCenter);
        QFont f = spin->font();
        f.setPixelSize(28);
        spin->setFont(f);
        spin->setMinimumWidth(96);
        // Two digits always, as a clock shows them.
        spin->setDisplayIntegerBase(10);
        spin->setSpecialValueText(QString());
    }
    hours_->setAccessibleName(AppTexts::horasCampo(lang()));
    minutes_->setAccessibleName(AppTexts::minutosCampo(lang()));
    // An invalid time, such as that of a field not filled in yet, starts at 09:00.
    const QTime start = initial.isValid() ? initial : QTime(9, 0);
    hours_->setValue(start.hour());
    minutes_->setValue(start.minute());
    auto* colon = new QLabel(QStringLiteral(":"), this);
    QFont cf = colon->font();
    cf.setPixelSize(28);
    colon->setFont(cf);
    // Hours before minutes in every language.
    auto* clock = new QWidget(this);
    // The direction is set on an inner widget so that only the clock is held left to right; the
    // rest of the picker still follows the language.
    clock->setLayoutDirection(Qt::LeftToRight);
    auto* clockRow = new QHBoxLayout(clock);
    clockRow->setContentsMargins(0, 0, 0, 0);
    clockRow->addWidget(hours_);
    clockRow->addWidget(colon);
    clockRow->addWidget(minutes_);
    hours_->setParent(clock);
    minutes_->setParent(clock);
    colon->setParent(clock);
    row->addWidget(clock);
    row->addStretch(1);
    col->addLayout(row);
    col->addLayout(actionRow(this, nullptr, [this] { return QVariant(time()); }));
    hours_->setFocus();
}

QTime AppTimePicker::time() const
{
    return QTime(hours_->value(), minutes_->value());
}

void AppTimePicker::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

QCoro::Task<std::optional<QTime>> AppTimePicker::pickTime(QWidget* context, QTime initial)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    DialogOptions options;
    options.maxWidth = 360;
    const QVariant result = co_await navigator->showDialog(new AppTimePicker(initial), options);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toTime();
}

AppDateTimeField::AppDateTimeField(Mode mode, const QString& label, QWidget* parent) : QWidget(parent), mode_(mode)
{
    // A field is as tall as its parts; extra room goes elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    button_ = new QPushButton(this);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    col->addWidget(label_);
    col->addWidget(button_);
    // Focus given to the field as a whole lands on its button, the part that reacts to keys.
    setFocusProxy(button_);
    setLabel(label);
    connect(button_, &QPushButton::clicked, this, [this] { async::reportingFailures(pick()); });
    AppTheme::follow(this, [this] { refresh(); });
}

// An empty label is hidden, so the layout leaves no gap above the button. The button's text is the
// value, so the label also serves as its accessible name.
void AppDateTimeField::setLabel(const QString& label)
{
    label_->setText(label);
    label_->setVisible(!label.isEmpty());
    button_->setAccessibleName(label);
}

// Does not emit dateChanged; pick() does that after a choice by the user, so code can fill the
// field without setting off its own handler.
void AppDateTimeField::setDate(const QDate& date)
{
    date_ = date;
    refresh();
}

void AppDateTimeField::setTime(const QTime& time)
{
    time_ = time;
    refresh();
}

// Takes effect when the picker is next opened. A date already held is not moved into the range
// here; the picker clamps its starting date instead.
void AppDateTimeField::setDateRange(const QDate& min, const QDate& max)
{
    min_ = min;
    max_ = max;
}

// Builds the text and colours anew from the current language and theme, so it serves both value
// changes and theme changes. Dates take the locale's short format, while times stay in 24-hour
// HH:mm in every language.
void AppDateTimeField::refresh()
{
    const AppThemeData theme = AppTheme::current();
    const QLocale locale = AppearanceScope::localeFor(AppearanceScope::current().languageCode());
    const QString text = mode_ == Mode::date
                             ? (date_.isValid() ? locale.toString(date_, QLocale::ShortFormat) : QString())
                             : (time_.isValid() ? time_.toString(QStringLiteral("HH:mm")) : QString());
    button_->setText(text.isEmpty() ? QStringLiteral("—") : text);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px;"
                                          " padding: 14px 16px; color: %3; text-align: left; }")
                               .arg(AppTheme::css(theme.inputFill), AppTheme::css(theme.inputBorder),
                                    AppTheme::css(theme.onSurface)));
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, theme.inputLabel);
    label_->setPalette(lp);
    QFont lf = label_->font();
    lf.setPixelSize(13);
    lf.setWeight(QFont::DemiBold);
    label_->setFont(lf);
}

QCoro::Task<> AppDateTimeField::pick()
{
    // The field may be destroyed while the dialog is open, so self must be tested after each await
    // before a member is touched.
    QPointer<AppDateTimeField> self(this);
    if (mode_ == Mode::date) {
        const auto chosen = co_await AppDatePicker::pickDate(this, date_, min_, max_);
        if (!self || !chosen)
            co_return;
        // The value is stored before the signal goes out, so a slot that calls date() gets the new
        // one.
        setDate(*chosen);
        emit dateChanged(*chosen);
    } else {
        const auto chosen = co_await AppTimePicker::pickTime(this, time_);
        if (!self || !chosen)
            co_return;
        setTime(*chosen);
        emit timeChanged(*chosen);
    }
}
