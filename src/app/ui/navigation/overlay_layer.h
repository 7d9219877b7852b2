#pragma once

#include <QWidget>

// A transparent layer over a window's pages that holds transient notices
// (toasts, snack bars). It follows its host's size and stays on top; it
// lets every click through to the pages beneath. While it holds nothing it
// is hidden, so that it covers nothing and the pages can scroll by moving
// what they already painted.
class OverlayLayer : public QWidget {
    Q_OBJECT

public:
    explicit OverlayLayer(QWidget* host);

    // The overlay that serves `context`: its navigator's, else one made on
    // the context's window.
    static OverlayLayer* of(QWidget* context);

    // Puts the layer back on top after the host got new children, and shows
    // it at once when it holds something (call it after adding a notice).
    void raiseToTop();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shown and on top while a widget is in it, hidden once the last one
    // went; `leaving` is a child on its way out.
    void followChildren(const QObject* leaving);
};
