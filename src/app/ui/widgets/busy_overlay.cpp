/*
 * Covers a target widget with a translucent veil, a spinner and an optional line of text while
 * work is going on. of() finds or makes the overlay as a direct child of the target, and setBusy()
 * drives it: it records the focus, fits and raises the veil, then undoes this when the work ends.
 * An event filter on the target keeps the geometry in step, and the input handlers swallow what
 * reaches the veil.
 */
#include "widgets/busy_overlay.h"

#include "theme/app_theme.h"
#include "widgets/progress_spinner.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

BusyOverlay::BusyOverlay(QWidget* target) : QWidget(target), target_(target)
{
    setObjectName(QStringLiteral("BusyOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    spinner_ = new ProgressSpinner(this, AppTheme::current().primary, 36, 3);
    col->addWidget(spinner_, 0, Qt::AlignHCenter);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->hide();
    col->addWidget(text_);
    col->addStretch(1);
    target->installEventFilter(this);
    hide();
}

BusyOverlay* BusyOverlay::of(QWidget* target)
{
    if (auto* existing = target->findChild<BusyOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new BusyOverlay(target);
}

void BusyOverlay::setBusy(bool busy, const QString& text)
{
    text_->setText(text);
    text_->setVisible(!text.isEmpty());
    setAccessibleName(text);
    // Only a change of state goes further; a repeated call just renews the text. Without this, a
    // second busy call would record the veil itself as the widget to give focus back to.
    if (busy == isVisible())
        return;
    if (busy) {
        // Read before setFocus() below moves the focus. A focus outside the target is not
        // recorded, so lifting the veil leaves it alone.
        QWidget* focused = target_->window()->focusWidget();
        focusBefore_ = focused && target_->isAncestorOf(focused) ? focused : nullptr;
        setGeometry(target_->rect());
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    } else {
        hide();
        // The QPointer is null if that widget was destroyed meanwhile.
        if (focusBefore_)
            focusBefore_->setFocus(Qt::OtherFocusReason);
    }
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // No layout places the veil, so it has to follow the target's size itself.
    if (watched == target_ && event->type() == QEvent::Resize)
        setGeometry(target_->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*)
{
    QColor veil = AppTheme::current().pageBackground;
    veil.setAlphaF(0.72f);
    QPainter p(this);
    p.fillRect(rect(), veil);
}

void BusyOverlay::keyPressEvent(QKeyEvent* event)
{
    // Nothing under the veil is reachable: Tab and the rest stop here.
    event->accept();
}

void BusyOverlay::mousePressEvent(QMouseEvent* event)
{
    // An ignored press would travel on to the parent, which is the covered widget.
    event->accept();
}

bool BusyOverlay::focusNextPrevChild(bool)
{
    // True tells Qt the focus move was handled, so Tab leaves the focus where it is.
    return true;
}
