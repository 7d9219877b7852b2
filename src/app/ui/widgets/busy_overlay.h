#pragma once

#include <QPointer>
#include <QWidget>

class ProgressSpinner;
class QLabel;

// A veil over a widget while it works: it dims the widget, shows a spinner
// and an optional line of text, and takes the mouse and the keyboard (focus
// moves onto the veil and returns when it lifts).
class BusyOverlay : public QWidget {
    Q_OBJECT

public:
    explicit BusyOverlay(QWidget* target);

    void setBusy(bool busy, const QString& text = {});
    bool isBusy() const { return isVisible(); }
    QLabel* textLabel() const { return text_; }

    // The overlay of `target`, made on first use.
    static BusyOverlay* of(QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* target_;
    ProgressSpinner* spinner_;
    QLabel* text_;
    QPointer<QWidget> focusBefore_;
};
