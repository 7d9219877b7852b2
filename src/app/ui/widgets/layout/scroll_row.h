#pragma once

#include <QScrollArea>

class QHBoxLayout;

// A single row of controls (chips, tabs) that scrolls sideways when it is
// wider than its place, without a scroll bar of its own: a wheel turned
// either way moves it along, a finger drags it, and a control that takes the
// keyboard focus is brought into view. Follows the layout direction; as tall
// as its row.
class ScrollRow : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollRow(QWidget* parent = nullptr);

    // Where the row's controls go, in reading order.
    QHBoxLayout* row() const
    {
        return row_;
    }
    // Scrolls the least that shows `child` (a control of the row) with
    // `margin` beside it, where the row is long enough.
    void ensureShown(const QWidget* child, int margin = 24);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* row_;
    bool dragReady_ = false;
};
