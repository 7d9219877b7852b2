#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

class QPainter;

// One month as a grid of days (weeks from Monday), with the narrow weekday
// names on top, coloured marker dots under marked days, today outlined and
// the selected day filled. Arrow keys move the focused day (mirrored in
// right to left), Page Up/Down change month, Enter or Space choose.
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
    // Saturday and Sunday letters in this colour (invalid: as the others).
    void setWeekendHeaderColor(const QColor& color);
    // As many week rows as the month needs (four to six) instead of six.
    void setRowsFitMonth(bool fit);
    int rowCount() const;
    // Replaceable "today" for tests.
    void setToday(const QDate& today);

    // The cell a date is drawn in (empty when outside this month).
    QRectF cellRect(const QDate& date) const;
    QDate dateAt(const QPointF& point) const;
    QDate focusedDate() const
    {
        return focused_;
    }

    QSize sizeHint() const override
    {
        return {7 * 44, 28 + rowCount() * 44};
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
    qreal cellSize() const;

    int year_;
    int month_;
    QDate selected_;
    QDate focused_;
    QDate today_;
    QDate min_, max_;
    QHash<QDate, QList<QColor>> markers_;
    MarkerStyle markerStyle_ = MarkerStyle::dots;
    QColor weekendColor_;
    bool rowsFit_ = false;
};
