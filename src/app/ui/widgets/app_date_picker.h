#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QTime>
#include <QWidget>

#include <optional>

class AppIconButton;
class MonthCalendar;
class QLabel;
class QPushButton;
class QSpinBox;

// The date picker: a month header with previous/next buttons over a
// MonthCalendar, and Cancel / Accept. Shown as a dialog by pickDate().
class AppDatePicker : public QWidget {
    Q_OBJECT

public:
    explicit AppDatePicker(const QDate& initial, const QDate& min = {}, const QDate& max = {},
                           QWidget* parent = nullptr);

    QDate date() const;
    MonthCalendar* calendar() const { return calendar_; }
    // `date` moved into [min, max] (either end may be unset).
    static QDate clampInto(const QDate& date, const QDate& min, const QDate& max);
    QPushButton* acceptButton() const { return accept_; }

    // Waits for a date; nothing when cancelled or dismissed.
    static QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate min = {}, QDate max = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showMonth(int year, int month);

    MonthCalendar* calendar_;
    QLabel* title_;
    AppIconButton* previous_;
    AppIconButton* next_;
    QPushButton* accept_;
};

// The time picker: hours and minutes (24 h), Cancel / Accept; pickTime()
// shows it as a dialog.
class AppTimePicker : public QWidget {
    Q_OBJECT

public:
    explicit AppTimePicker(const QTime& initial, QWidget* parent = nullptr);

    QTime time() const;
    QSpinBox* hours() const { return hours_; }
    QSpinBox* minutes() const { return minutes_; }

    static QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSpinBox* hours_;
    QSpinBox* minutes_;
};

// A field showing a date (or a time) in the current language that opens
// the picker when pressed; looks like the other fields.
class AppDateTimeField : public QWidget {
    Q_OBJECT

public:
    enum class Mode { date, time };

    explicit AppDateTimeField(Mode mode, const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setDate(const QDate& date);
    void setTime(const QTime& time);
    QDate date() const { return date_; }
    QTime time() const { return time_; }
    void setDateRange(const QDate& min, const QDate& max);
    QPushButton* button() const { return button_; }

signals:
    void dateChanged(const QDate& date);
    void timeChanged(const QTime& time);

private:
    void refresh();
    QCoro::Task<> pick();

    Mode mode_;
    QLabel* label_;
    QPushButton* button_;
    QDate date_;
    QTime time_;
    QDate min_, max_;
};
