#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

class QPainter;

// One month as a grid of days (weeks from Monday), with the narrow weekday
// names on top, coloured marker dots under marked days, today (by the
// program's clock) outlined and the selected day filled. A day may instead
// be given its own look: a filled rounded square with its number in a
// colour and weight. Arrow keys move the focused day (mirrored in right to
// left), Page Up/Down change month, Enter or Space choose.
class MonthCalendar : public QWidget {
    Q_OBJECT

public:
    explicit MonthCalendar(QWidget* parent = nullptr);

    void setMonth(int year, int month);
    int year() const
    {
        return year_;
    }
    int month() const
    {
        return month_;
    }

    void setSelectedDate(const QDate& date);
    QDate selectedDate() const
    {
        return selected_;
    }
    // Days outside the range show muted and cannot be chosen.
    void setDateRange(const QDate& min, const QDate& max);
    // How a marked day shows: up to three dots under its number, or the day
    // filled in its colour (several colours: a diagonal gradient and a white
    // dot, a day of mixed kinds).
    enum class MarkerStyle { dots, filledDays };
    void setMarkerStyle(MarkerStyle style);
    void setMarkers(const QHash<QDate, QList<QColor>>& markers);
    QList<QColor> markers(const QDate& date) const
    {
        return markers_.value(date);
    }
    // "Today" is read from the program's clock; this replaces it.
    void setToday(const QDate& today);
    QDate today() const
    {
        return today_;
    }

    struct DayLook {
        QColor fill;  // none when invalid
        QColor text;
        bool bold = false;
    };
    // Days with a look are drawn by it (no today ring, no dots).
    void setDayLooks(const QHash<QDate, DayLook>& looks);
    DayLook dayLook(const QDate& date) const
    {
        return looks_.value(date);
    }
    // Colours of the seven weekday letters, Monday first (empty: the theme's).
    void setWeekdayColors(const QList<QColor>& colors);
    QColor weekdayColor(int weekday) const;
    // Whether a chosen day stays filled as the selection (default true).
    void setShowsSelection(bool shows);
    // Only as many rows as the month needs, instead of always six, with
    // square cells, the grid centred across the widget.
    void setFitRows(bool fit);
    int rows() const;

    // The cell a date is drawn in (empty when outside this month).
    QRectF cellRect(const QDate& date) const;
    QDate dateAt(const QPointF& point) const;
    QDate focusedDate() const
    {
        return focused_;
    }

    QSize sizeHint() const override
    {
        return {7 * 44, 28 + rows() * 44};
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;

signals:
    void dateClicked(const QDate& date);
    // The month shown changed (by keys).
    void monthChanged(int year, int month);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool isSelectable(const QDate& date) const;
    void paintFilledDay(QPainter& p, const QDate& d, const QRectF& disc, const QList<QColor>& marks, bool selected);
    void moveFocus(const QDate& date);
    QDate firstCell() const;
    // Where the weekday letters and the days are drawn.
    QRectF gridRect() const;
    qreal cellSize() const;

    int year_;
    int month_;
    QDate selected_;
    QDate focused_;
    QDate today_;
    QDate min_, max_;
    QHash<QDate, QList<QColor>> markers_;
    QHash<QDate, DayLook> looks_;
    QList<QColor> weekdayColors_;
    bool showsSelection_ = true;
    bool fitRows_ = false;
    MarkerStyle markerStyle_ = MarkerStyle::dots;
};
