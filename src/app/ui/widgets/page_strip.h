#pragma once

#include <QList>
#include <QWidget>

class QVariantAnimation;
class SegmentedControl;
class BottomNavigationBar;

// Pages side by side, one shown at a time. A horizontal drag moves them with
// the pointer and a release settles on the nearer page; setCurrentIndex
// slides. Pages out of view are hidden once the strip settles, so Tab never
// reaches them. In right to left the first page is the rightmost. Link a
// SegmentedControl or a BottomNavigationBar to follow and drive it.
class PageStrip : public QWidget {
    Q_OBJECT

public:
    explicit PageStrip(QWidget* parent = nullptr);

    // The strip takes ownership.
    int addPage(QWidget* page);
    QWidget* page(int index) const { return pages_.value(index); }
    int count() const { return static_cast<int>(pages_.size()); }

    // The page shown, or the one the strip is sliding to.
    int currentIndex() const { return target_; }
    void setCurrentIndex(int index, bool animated = true);
    // Fractional page position while sliding or dragging.
    qreal position() const { return position_; }
    bool isSettled() const;

    // Drag to swipe (on by default).
    void setSwipeEnabled(bool on) { swipe_ = on; }

    // Keeps `control` and the strip in step both ways.
    void link(SegmentedControl* control);
    void link(BottomNavigationBar* bar);

signals:
    void positionChanged(qreal position);
    // The page chosen changed (as the slide to it starts).
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPosition(qreal position);
    void place();
    void settle();

    QList<QWidget*> pages_;
    qreal position_ = 0;
    int target_ = 0;
    QVariantAnimation* slide_;
    bool swipe_ = true;
    qreal pressX_ = 0;
    qreal pressPosition_ = 0;
    bool dragging_ = false;
};
