/*
 * Covers a host widget with a tinted backdrop, lays one content widget out on it and keeps the
 * keyboard inside that content. The constructor registers the barrier as event filter on the
 * content, the host and the application, and from then on eventFilter() drives it: a host resize
 * or a layout request runs relayout(), and focus landing elsewhere in the window goes back through
 * focusContent(). A press outside the content, or Escape, runs the callback, which alone decides
 * whether anything closes.
 */
#include "navigation/modal_barrier.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ModalBarrier::ModalBarrier(QWidget* host, QWidget* content, Placement placement, QColor tint, int maxWidth,
                           double maxHeightFactor, std::function<void()> onDismiss)
    : QWidget(host),
      content_(content),
      placement_(placement),
      tint_(tint),
      maxWidth_(maxWidth),
      maxHeightFactor_(maxHeightFactor),
      onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("ModalBarrier"));
    setFocusPolicy(Qt::StrongFocus);
    // The content is now deleted together with the barrier. Reparenting also hides a widget, so
    // show() has to follow once the geometry is set.
    content_->setParent(this);
    content_->installEventFilter(this);
    host->installEventFilter(this);
    setGeometry(host->rect());
    relayout();
    content_->show();
    show();
    raise();
    focusContent();
    // Focus that lands outside the topmost dialog (a click-less focus
    // change, a widget shown beneath) comes back into it.
    qApp->installEventFilter(this);
}

void ModalBarrier::dismiss()
{
    if (onDismiss_)
        onDismiss_();
}

QList<QWidget*> ModalBarrier::focusables() const
{
    QList<QWidget*> list;
    // The focus chain order is the order Tab would take.
    for (QWidget* w = content_->nextInFocusChain(); w && w != content_; w = w->nextInFocusChain()) {
        if (!content_->isAncestorOf(w))
            continue;
        // Visibility is asked relative to the content, so the answer holds while the barrier
        // itself is hidden. A widget with a focus proxy would be a second stop for the same focus.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(content_) && w->isEnabled() && !w->focusProxy())
            list << w;
    }
    return list;
}

void ModalBarrier::focusContent()
{
    const auto list = focusables();
    // A control the content focused itself (a typing field) keeps it.
    if (QWidget* chosen = content_->focusWidget(); chosen && list.contains(chosen)) {
        chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A dialog that asks for text (a reason, a name) takes what is typed at
    // once in its field: a space or a Return must not press a button.
    if (placement_ == Placement::center)
        for (QWidget* w : list)
            if (takesTyping(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
    if (!list.isEmpty())
        list.first()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool ModalBarrier::takesTyping(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

bool ModalBarrier::isTopBarrier() const
{
    if (!isVisible() || !parentWidget())
        return false;
    // Children paint in order: the last visible barrier is on top.
    const auto siblings = parentWidget()->children();
    // raise() moves a widget to the end of its parent's child list, so walking backwards meets the
    // topmost one first.
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto* barrier = qobject_cast<ModalBarrier*>(*it);
        if (barrier && barrier->isVisible())
            return barrier == this;
    }
    return false;
}

bool ModalBarrier::focusNextPrevChild(bool next)
{
    const auto list = focusables();
    if (list.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    QWidget* current = window()->focusWidget();
    int index = static_cast<int>(list.indexOf(current));
    if (index < 0)
        index = next ? -1 : 0;
    // With three controls, Tab on the last gives 3 % 3 = 0, the first. When none of them has the
    // focus, forward starts from -1 and lands on 0, while backward starts from 0 and gives -1 % 3
    // + 3 = 2, the last.
    const int count = static_cast<int>(list.size());
    const int target = ((next ? index + 1 : index - 1) % count + count) % count;
    list[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalBarrier::relayout()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // A maxWidth_ of zero or less means no limit. A centred dialog also keeps 24 pixels free on
    // each side: in a barrier 400 wide with a limit of 560 it gets 352.
    const int width = std::min(this->width(), maxWidth_ > 0 ? maxWidth_ : this->width());
    const int contentWidth = placement_ == Placement::center ? std::max(0, std::min(width, this->width() - 48)) : width;
    content_->ensurePolished();
    int hinted = content_->hasHeightForWidth() ? content_->heightForWidth(contentWidth) : content_->sizeHint().height();
    if (auto* layout = content_->layout(); layout && layout->hasHeightForWidth())
        hinted = std::max(hinted, layout->totalMinimumHeightForWidth(contentWidth));
    else
        hinted = std::max(hinted, content_->minimumSizeHint().height());
    const int maxHeight = static_cast<int>(height() * maxHeightFactor_);
    // std::clamp needs a lower bound that is not above the upper one, so a larger minimum height
    // is cut down first. With height 600, factor 0.9 and a hint of 700 the content gets 540.
    const int h = std::clamp(hinted, std::min(content_->minimumHeight(), maxHeight), maxHeight);
    const int x = (this->width() - contentWidth) / 2;
    const int y = placement_ == Placement::center ? (height() - h) / 2 : height() - h;
    content_->setGeometry(x, y, contentWidth, h);
}

void ModalBarrier::paintEvent(QPaintEvent*)
{
    if (tint_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), tint_);
}

void ModalBarrier::mousePressEvent(QMouseEvent* event)
{
    // A press the content leaves unhandled travels up to this widget, so the position has to be
    // tested.
    if (!content_->geometry().contains(event->position().toPoint()) && onDismiss_)
        onDismiss_();
}

void ModalBarrier::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && onDismiss_) {
        onDismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalBarrier::eventFilter(QObject* watched, QEvent* event)
{
    // Only the topmost barrier pulls the focus back; two stacked ones would otherwise fight over
    // it. The FocusIn that focusContent() causes lands inside the barrier or on it, so it does not
    // trigger this again.
    if (event->type() == QEvent::FocusIn && watched != this && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == window() && !isAncestorOf(widget) && isTopBarrier())
            focusContent();
        return false;
    }
    if (watched == parent() && event->type() == QEvent::Resize)
        relayout();
    else if (watched == content_ && event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::eventFilter(watched, event);
}
