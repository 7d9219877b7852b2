#pragma once

#include <QObject>
#include <QPoint>

class AppIconView;
class QScrollArea;
class QTimer;
class QWidget;

// Pull-down refresh on a scroll area: dragging the content down past its
// top (mouse or touch), or scrolling past the top with the wheel or a touch
// pad, by more than a threshold asks for a refresh once. A round arrow
// follows the pull. The area over-scrolls this way however short its
// content; a disabled refresh ignores the gesture.
class PullToRefresh : public QObject {
    Q_OBJECT

public:
    // The refresh of `area`, owned by it.
    static PullToRefresh* attach(QScrollArea* area);

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // How far a pull must go, in pixels of drag or wheel travel.
    static constexpr int kThreshold = 90;

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PullToRefresh(QScrollArea* area);
    bool atTop() const;
    void setPull(int pull);
    void release();

    QScrollArea* area_;
    // Kept apart from the area: while the area is being destroyed its
    // viewport still sends events, and the area may no longer be asked.
    QWidget* viewport_;
    AppIconView* arrow_;
    QTimer* wheelRest_;
    bool enabled_ = true;
    bool dragging_ = false;
    QPoint pressAt_;
    int pull_ = 0;
};
