#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

#include <memory>

class QStackedLayout;
class QWidget;
class OverlayLayer;
class ModalBarrier;

struct BottomSheetOptions {
    // The sheet never grows past this share of the window's height; its
    // content scrolls inside.
    double maxHeightFactor = 0.9;
    // Widest the sheet gets on a wide window.
    int maxWidth = 640;
    bool dismissible = true;
    // Backdrop tint; fully transparent for a sheet over a clear backdrop.
    QColor barrierColor = QColor(0, 0, 0, 138);
    // Asked before Escape or a tap outside closes a dismissible sheet (a
    // form with unsaved changes asks the person); false keeps it open.
    std::function<QCoro::Task<bool>()> mayDismiss;
};

struct DialogOptions {
    bool dismissible = true;
    int maxWidth = 560;
    QColor barrierColor = QColor(0, 0, 0, 138);
    // As for a sheet.
    std::function<QCoro::Task<bool>()> mayDismiss;
};

// The page stack of the application window. Screens are pushed as widgets
// and awaited for the result they close with; dialogs and bottom sheets are
// routes on the same stack, drawn over the pages.
class Navigator : public QObject {
    Q_OBJECT

public:
    // `pages` is the layout pages go into; `host` the widget that holds it,
    // over which modal routes and the overlay are drawn.
    Navigator(QStackedLayout* pages, QWidget* host, QObject* parent = nullptr);
    ~Navigator() override;

    // The navigator `widget` lives under, else the application's one.
    static Navigator* of(const QWidget* widget);
    static Navigator* current();

    QWidget* host() const { return host_; }
    OverlayLayer* overlay() const { return overlay_; }

    // Shows `screen` on top; the result is what it is closed with (an
    // invalid QVariant for the back action or a screen removed by a
    // replace). The task may be dropped when the result does not matter.
    QCoro::Task<QVariant> push(QWidget* screen);
    // Replaces the top page with `screen`; the replaced page's waiter gets
    // `result`.
    QCoro::Task<QVariant> pushReplacement(QWidget* screen, const QVariant& result = {});
    // Removes every route and shows `screen` alone.
    void replaceAll(QWidget* screen);

    // Closes the topmost route, a modal one first; the last page stays.
    bool pop(const QVariant& result = {});
    // Closes the route `widget` belongs to (a page, or a dialog's or sheet's
    // content) together with any route above it.
    bool close(const QWidget* widget, const QVariant& result = {});

    QCoro::Task<QVariant> showDialog(QWidget* content, DialogOptions options = {});
    QCoro::Task<QVariant> showBottomSheet(QWidget* content, BottomSheetOptions options = {});

    bool canPop() const;
    int depth() const { return static_cast<int>(routes_.size()); }
    QList<QWidget*> pages() const;
    QWidget* topPage() const;
    // Whether `widget` is (inside) a route still on the stack.
    bool contains(const QWidget* widget) const;

signals:
    void stackChanged();

protected:
    // Escape and Alt+Left in the window: close a dismissible dialog or
    // sheet, else take the top screen back (AppScreen::goBack).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Route;
    QCoro::Task<QVariant> addRoute(std::shared_ptr<Route> route);
    // A dialog or sheet over the pages; `placement` is a ModalBarrier placement.
    QCoro::Task<QVariant> showModal(QWidget* content, int placement, bool dismissible, const QColor& barrierColor,
                                    int maxWidth, double maxHeightFactor,
                                    std::function<QCoro::Task<bool>()> mayDismiss);
    void removeRoute(int index, const QVariant& result);
    int indexOf(const QWidget* widget) const;
    void showTopPage();

    QStackedLayout* pages_ = nullptr;
    QPointer<QWidget> host_;
    OverlayLayer* overlay_ = nullptr;
    std::vector<std::shared_ptr<Route>> routes_;
};

// Closes the route `widget` is shown in, with `result`; false when it is in
// none (already closed).
bool closeRoute(const QWidget* widget, const QVariant& result = {});
