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
    bool isDismissible() const { return static_cast<bool>(onDismiss_); }
    void dismiss();
    // Puts the keyboard focus on the first control of the content (or the
    // barrier itself when it has none); in a dialog, on its first typing
    // field when it has one.
    void focusContent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab cycle inside the dialog: the page beneath is out of
    // reach while it is open.
    bool focusNextPrevChild(bool next) override;

private:
    QList<QWidget*> focusables() const;
    bool isTopBarrier() const;
    static bool takesTyping(const QWidget* widget);

    QWidget* content_;
    Placement placement_;
    QColor tint_;
    int maxWidth_;
    double maxHeightFactor_;
    std::function<void()> onDismiss_;
};
