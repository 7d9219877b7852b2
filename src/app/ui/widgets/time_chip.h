#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A small caption over a fully rounded pill holding a short value (a time,
// a total), for cards on a brand gradient. The pill is tinted toward the
// accent; the colours follow the skin and brightness (a light monochrome
// card gets black ink). `highlighted` gives a stronger tint and weight.
class TimeChip : public QWidget {
    Q_OBJECT

public:
    TimeChip(const QString& label, const QString& value, const QColor& accent, bool compact = false,
             bool highlighted = false, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setAccent(const QColor& accent);
    void setCompact(bool compact);
    QString label() const;
    QString value() const;

    // The pill's fill, border and value colour for the current skin.
    struct Look {
        QColor fill;
        QColor border;
        QColor value;
        QColor label;
    };
    static Look lookFor(const QColor& accent, bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QLabel* label_;
    QLabel* value_;
    QColor accent_;
    bool compact_;
    bool highlighted_;
};
