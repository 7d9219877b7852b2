/*
 * Paints a month of days and turns clicks and keys into dates. rows, firstCell and gridRect give
 * the geometry for both cellRect, which places each day for painting, and dateAt, which maps a
 * point back to a day, so both must keep the same arithmetic and mirroring. Setters store their
 * value and schedule a repaint. Arrow and page keys go through moveFocus, which may turn the
 * month, while a click or Enter passes isSelectable, updates the selection and then emits
 * dateClicked.
 */
#include "widgets/month_calendar.h"

#include "platform/clock/clock.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/focus_ring.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// Height of the weekday letters above the first row. sizeHint in the header writes the same 28 as
// a literal, so change both together.
constexpr int kHeader = 28;
}

MonthCalendar::MonthCalendar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    today_ = platform::Clock::current().nowLocal().date();
    year_ = today_.year();
    month_ = today_.month();
    focused_ = today_;
    AppTheme::follow(this, [this] {
        setAccessibleName(AppTexts::monthName(AppearanceScope::current().languageCode(), month_) + QLatin1Char(' ')
                          + QString::number(year_));
        update();
    });
}

void MonthCalendar::setMonth(int year, int month)
{
    year_ = year;
    month_ = month;
    // The focused day has to lie in the shown month, because the focus ring is painted only on
    // that month's cells. moveFocus sets focused_ before calling this, so its day survives;
    // otherwise focus falls to the 1st.
    if (focused_.year() != year || focused_.month() != month)
        focused_ = QDate(year, month, 1);
    setAccessibleName(AppTexts::monthName(AppearanceScope::current().languageCode(), month_) + QLatin1Char(' ')
                      + QString::number(year_));
    update();
}

// Neither checks the range, turns the month nor emits. An invalid date clears the selection but
// leaves the focused day where it was.
void MonthCalendar::setSelectedDate(const QDate& date)
{
    selected_ = date;
    if (date.isValid())
        focused_ = date;
    update();
}

// Both ends are inclusive, and an invalid date leaves its side open. A date already selected is
// not checked again.
void MonthCalendar::setDateRange(const QDate& min, const QDate& max)
{
    min_ = min;
    max_ = max;
    update();
}

void MonthCalendar::setMarkers(const QHash<QDate, QList<QColor>>& markers)
{
    markers_ = markers;
    update();
}

void MonthCalendar::setMarkerStyle(MarkerStyle style)
{
    markerStyle_ = style;
    update();
}

void MonthCalendar::setToday(const QDate& today)
{
    today_ = today;
    update();
}

void MonthCalendar::setDayLooks(const QHash<QDate, DayLook>& looks)
{
    looks_ = looks;
    update();
}

void MonthCalendar::setWeekdayColors(const QList<QColor>& colors)
{
    weekdayColors_ = colors;
    update();
}

// Weekdays count from 1 for Monday, as in QDate. With only three colours given, weekday 3 takes
// index 2 and weekday 4 falls back to the theme.
QColor MonthCalendar::weekdayColor(int weekday) const
{
    if (weekday >= 1 && weekday <= weekdayColors_.size())
        return weekdayColors_[weekday - 1];
    return AppTheme::current().navUnselected;
}

void MonthCalendar::setShowsSelection(bool shows)
{
    showsSelection_ = shows;
    update();
}

void MonthCalendar::setFitRows(bool fit)
{
    fitRows_ = fit;
    // The row count feeds sizeHint and heightForWidth, so the layout has to ask for them again.
    updateGeometry();
    update();
}

int MonthCalendar::rows() const
{
    if (!fitRows_)
        return 6;
    const QDate first(year_, month_, 1);
    // Blank cells before the 1st plus the days, rounded up to whole weeks. Thirty days from a
    // Saturday make 5 + 30 = 35 cells and 5 rows; from a Sunday 36 cells need 6.
    const int cells = (first.dayOfWeek() - 1) + first.daysInMonth();
    return (cells + 6) / 7;
}

QRectF MonthCalendar::gridRect() const
{
    if (!fitRows_)
        return QRectF(rect());
    // Square cells, the grid centred across the widget.
    const qreal side = std::min(width() / 7.0, (height() - kHeader) / qreal(rows()));
    // The tighter direction sets the side. At 400 by 228 with five rows, min(57.1, 40) gives 40,
    // so the grid is 280 wide and starts at x = 60.
    const qreal w = side * 7;
    return QRectF((width() - w) / 2, 0, w, kHeader + side * rows());
}

// The Monday on or before the 1st, often in the previous month. If the 1st is a Thursday (4), it
// lies three days back.
QDate MonthCalendar::firstCell() const
{
    const QDate first(year_, month_, 1);
    return first.addDays(-(first.dayOfWeek() - 1));
}

qreal MonthCalendar::cellSize() const
{
    return std::min(width() / 7.0, (height() - kHeader) / qreal(rows()));
}

// Cells are as tall as they are wide, up to 52. Six rows at width 350 need 28 + 300 = 328; at
// width 700 the cap gives 28 + 312 = 340.
int MonthCalendar::heightForWidth(int width) const
{
    return kHeader + qRound(rows() * std::min(width / 7.0, 52.0));
}

QRectF MonthCalendar::cellRect(const QDate& date) const
{
    if (!date.isValid() || date.year() != year_ || date.month() != month_)
        return {};
    // Never negative, since the date is in the shown month. With the 1st on a Thursday, the 10th
    // has offset 12, which is row 1, column 5 (Saturday).
    const qint64 offset = firstCell().daysTo(date);
    const int row = int(offset / 7);
    int col = int(offset % 7);
    if (layoutDirection() == Qt::RightToLeft)
        col = 6 - col;
    const QRectF g = gridRect();
    const qreal w = g.width() / 7.0;
    const qreal h = (g.height() - kHeader) / qreal(rows());
    return QRectF(g.left() + col * w, kHeader + row * h, w, h);
}

QDate MonthCalendar::dateAt(const QPointF& point) const
{
    const QRectF g = gridRect();
    // Tested before the division because int() cuts towards zero: a point just left of the grid or
    // just above the first row would otherwise count as column or row 0.
    if (point.y() < kHeader || g.width() <= 0 || point.x() < g.left())
        return {};
    const qreal w = g.width() / 7.0;
    const qreal h = (g.height() - kHeader) / qreal(rows());
    int col = int((point.x() - g.left()) / w);
    const int row = int((point.y() - kHeader) / h);
    if (col < 0 || col > 6 || row < 0 || row >= rows())
        return {};
    if (layoutDirection() == Qt::RightToLeft)
        col = 6 - col;
    const QDate date = firstCell().addDays(row * 7 + col);
    // Cells before the 1st and after the last day are blank and give an invalid date. Comparing
    // the month alone is enough, as the grid spans at most six weeks.
    return date.month() == month_ ? date : QDate();
}

bool MonthCalendar::isSelectable(const QDate& date) const
{
    return date.isValid() && (!min_.isValid() || date >= min_) && (!max_.isValid() || date <= max_);
}

void MonthCalendar::paintEvent(QPaintEvent*)
{
    const AppThemeData theme = AppTheme::current();
    const QString lang = AppearanceScope::current().languageCode();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QRectF g = gridRect();
    const qreal w = g.width() / 7.0;
    for (int i = 0; i < 7; ++i) {
        const int col = layoutDirection() == Qt::RightToLeft ? 6 - i : i;
        p.setPen(weekdayColor(i + 1));
        p.drawText(QRectF(g.left() + col * w, 0, w, kHeader), Qt::AlignCenter, AppTexts::weekdayNarrow(lang, i + 1));
    }
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    p.setFont(f);
    const QDate first(year_, month_, 1);
    for (QDate d = first; d.month() == month_; d = d.addDays(1)) {
        const QRectF cell = cellRect(d);
        // Leaves 3 pixels free on each side of the disc in the cell's shorter direction, which
        // gives the rings drawn outside it some room.
        const qreal side = std::min(cell.width(), cell.height()) - 6;
        const QRectF disc(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
        const QList<QColor> marks = markers_.value(d);
        // The first matching style wins: filled by markers, then the day's own look, then the
        // plain disc with dots. The first two end in continue, so nothing of a later style is
        // drawn over them.
        if (markerStyle_ == MarkerStyle::filledDays && !marks.isEmpty()) {
            paintFilledDay(p, d, disc, marks, d == selected_);
            continue;
        }
        if (looks_.contains(d)) {
            // A square cell by its own look.
            const DayLook look = looks_.value(d);
            const QRectF square = disc.adjusted(1, 1, -1, -1);
            if (look.fill.isValid()) {
                p.setPen(Qt::NoPen);
                p.setBrush(look.fill);
                p.drawRoundedRect(square, square.width() * 0.22, square.width() * 0.22);
            }
            QFont df = font();
            df.setPointSizeF(10);
            df.setBold(look.bold);
            p.setFont(df);
            p.setPen(look.text);
            p.drawText(square, Qt::AlignCenter, QString::number(d.day()));
            // Restores the grid font, which the next plain day relies on.
            p.setFont(f);
            if (d == focused_ && FocusRing::hasKeyboardFocus(this))
                FocusRing::paint(p, square.adjusted(-2, -2, 2, 2), square.width() * 0.22 + 2, theme.primary);
            continue;
        }
        // Selection goes before today, so a selected today is filled and has no outline.
        const bool selected = showsSelection_ && d == selected_;
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.primary);
            p.drawEllipse(disc);
        } else if (d == today_) {
            p.setPen(QPen(theme.primary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(1, 1, -1, -1));
        }
        QColor text = selected ? theme.onPrimary : theme.onSurface;
        if (!isSelectable(d))
            text.setAlphaF(0.35f);
        p.setPen(text);
        p.drawText(disc, Qt::AlignCenter, QString::number(d.day()));
        const QList<QColor> dots = markers_.value(d).mid(0, 3);
        const qreal dot = 5;
        // Centres the row of dots: n dots of 5 with gaps of 2 take 7n - 2 pixels, so three take 19
        // and start 9.5 left of the centre.
        qreal x = cell.center().x() - (dots.size() * (dot + 2) - 2) / 2.0;
        for (const QColor& c : dots) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? theme.onPrimary : c);
            p.drawEllipse(QRectF(x, disc.bottom() - dot - 3, dot, dot));
            x += dot + 2;
        }
        if (d == focused_ && FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, disc.adjusted(-2, -2, 2, 2), side / 2 + 2, theme.primary);
    }
}

// The list must not be empty; paintEvent checks that before calling.
void MonthCalendar::paintFilledDay(QPainter& p, const QDate& d, const QRectF& disc, const QList<QColor>& marks,
                                   bool selected)
{
    const AppThemeData theme = AppTheme::current();
    p.setPen(Qt::NoPen);
    // One colour needs its own case, because the gradient divides by size - 1. Three colours get
    // stops at 0, 0.5 and 1.
    if (marks.size() == 1) {
        p.setBrush(marks.first());
    } else {
        QLinearGradient g(disc.topLeft(), disc.bottomRight());
        for (int i = 0; i < marks.size(); ++i)
            g.setColorAt(qreal(i) / (marks.size() - 1), marks[i]);
        p.setBrush(g);
    }
    p.drawEllipse(disc);
    // Here today's ring wins over the selection's, the reverse of the plain style.
    if (d == today_) {
        QColor ring = theme.onSurface;
        ring.setAlphaF(0.7f);
        p.setPen(QPen(ring, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc.adjusted(-2, -2, 2, 2));
    } else if (selected) {
        p.setPen(QPen(theme.primary, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc.adjusted(-2, -2, 2, 2));
    }
    if (marks.size() > 1) {
        const qreal dot = 8;
        p.setPen(QPen(QColor(0, 0, 0, 20), 1));
        p.setBrush(QColor(255, 255, 255, 245));
        p.drawEllipse(QRectF(disc.right() - dot, disc.bottom() - dot, dot, dot));
    }
    QFont f = p.font();
    f.setWeight(QFont::Bold);
    // The bold font and white pen are undone afterwards, so the painter's font stays right for the
    // days that follow.
    p.save();
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, QString::number(d.day()));
    p.restore();
    if (d == focused_ && FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(p, disc.adjusted(-3, -3, 3, 3), disc.width() / 2 + 3, theme.primary);
}

void MonthCalendar::mouseReleaseEvent(QMouseEvent* event)
{
    const QDate date = dateAt(event->position());
    // A point outside the month's days gives an invalid date, which isSelectable refuses, so no
    // separate check is needed.
    if (event->button() == Qt::LeftButton && isSelectable(date)) {
        focused_ = date;
        setSelectedDate(date);
        emit dateClicked(date);
    }
}

void MonthCalendar::moveFocus(const QDate& date)
{
    if (!date.isValid())
        return;
    // Set before setMonth, which would otherwise move the focus to the 1st of the new month. The
    // range is not applied here: keys may walk over muted days, and only choosing one is refused.
    focused_ = date;
    if (date.year() != year_ || date.month() != month_) {
        setMonth(date.year(), date.month());
        // setMonth itself stays silent, so listeners hear only of changes made by keys.
        emit monthChanged(year_, month_);
    }
    setAccessibleDescription(QLocale().toString(date, QLocale::LongFormat));
    update();
}

void MonthCalendar::keyPressEvent(QKeyEvent* event)
{
    // Columns run from the right in this layout, so Left leads to a later day.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        moveFocus(focused_.addDays(rtl ? 1 : -1));
        return;
    case Qt::Key_Right:
        moveFocus(focused_.addDays(rtl ? -1 : 1));
        return;
    case Qt::Key_Up:
        moveFocus(focused_.addDays(-7));
        return;
    case Qt::Key_Down:
        moveFocus(focused_.addDays(7));
        return;
    case Qt::Key_PageUp:
        // addMonths keeps the day where it can and otherwise takes the month's last: 31 March goes
        // back to 28 or 29 February.
        moveFocus(focused_.addMonths(-1));
        return;
    case Qt::Key_PageDown:
        moveFocus(focused_.addMonths(1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (isSelectable(focused_)) {
            setSelectedDate(focused_);
            emit dateClicked(focused_);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MonthCalendar::focusInEvent(QFocusEvent* event)
{
    // setSelectedDate can leave the focused day in another month, where no ring would show and the
    // arrow keys would start from an unseen day.
    if (!focused_.isValid() || focused_.month() != month_ || focused_.year() != year_)
        focused_ = QDate(year_, month_, 1);
    QWidget::focusInEvent(event);
    update();
}
