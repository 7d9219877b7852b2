#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// The backdrop of a dialog or bottom sheet: covers the pages, tints them and
// places the content; a click on the backdrop dismisses when allowed.
class ModalBarrier : public QWidget {
    Q_OBJECT

public:
    enum class Placement { center, bottom };

    ModalBarrier(QWidget* host, QWidget* content, Placement placement, QColor tint, int maxWidth,
                 double maxHeightFactor, std::function<void()> onDismiss);

    QWidget* content() const { return content_; }
    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_;
    Placement placement_;
    QColor tint_;
    int maxWidth_;
    double maxHeightFactor_;
    std::function<void()> onDismiss_;
};
