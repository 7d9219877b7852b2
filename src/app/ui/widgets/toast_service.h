#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

// The small card a toast shows near the bottom of the window. It springs in
// over 400 ms and fades out from 2.5 s; ToastService decides when it goes.
class ToastView : public QWidget {
    Q_OBJECT

public:
    ToastView(QWidget* overlay, QString title, QString message, QColor color, AppIcon icon);

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }
    QColor color() const { return color_; }
    AppIcon icon() const { return icon_; }
    // Whether it is still in its overlay (not removed yet).
    bool isShownInOverlay() const { return !removed_; }

    // Colours for the skin and brightness in force when it was made.
    struct Colors {
        QColor fill;
        QColor border;
        QColor icon;
        QColor badge;
        QColor title;
        QColor message;
    };
    static Colors colorsFor(const QColor& color, int skin, bool isDark);
    const Colors& colors() const { return colors_; }

    void remove();
    // Places the card at the bottom of its overlay.
    void reposition();
    // The card's rectangle in the overlay's coordinates (the widget is
    // larger, to hold the shadow).
    QRect cardGeometry() const;
    qreal animationValue() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight(int width) const;

    QString title_;
    QString message_;
    QColor color_;
    AppIcon icon_;
    Colors colors_;
    bool removed_ = false;
    qreal progress_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

// One toast at a time over the application's pages: a new toast replaces
// the shown one at once and each toast's timer removes only itself.
class ToastService {
public:
    static constexpr std::chrono::milliseconds defaultDuration{3000};

    // Shows a toast in the overlay serving `context` and returns at once.
    // The returned view is for tests; callers need not keep it.
    static ToastView* show(QWidget* context, const QString& title, const QString& message, const QColor& color,
                           std::chrono::milliseconds duration = defaultDuration, AppIcon icon = AppIcon::check);

    // The toast currently recorded as shown, if any.
    static ToastView* current();

    // What a toast's timer does when its time is up: removes the toast
    // only if it is still the current one and still shown.
    static void expire(ToastView* toast);
};
