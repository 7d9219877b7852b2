#pragma once

#include <QWidget>

// A transparent layer over a window's pages that holds transient notices
// (toasts, snack bars). It follows its host's size and stays on top; it
// lets every click through to the pages beneath.
class OverlayLayer : public QWidget {
    Q_OBJECT

public:
    explicit OverlayLayer(QWidget* host);

    // The overlay that serves `context`: its navigator's, else one made on
    // the context's window.
    static OverlayLayer* of(QWidget* context);

    // Puts the layer back on top after the host got new children.
    void raiseToTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
