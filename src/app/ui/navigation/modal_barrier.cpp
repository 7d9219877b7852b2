#include "navigation/modal_barrier.h"

#include <QKeyEvent>
#include <QLayout>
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
    content_->setParent(this);
    content_->installEventFilter(this);
    host->installEventFilter(this);
    setGeometry(host->rect());
    relayout();
    content_->show();
    show();
    raise();
    setFocus();
}

void ModalBarrier::relayout()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    const int width = std::min(this->width(), maxWidth_ > 0 ? maxWidth_ : this->width());
    const int contentWidth = placement_ == Placement::center ? std::max(0, std::min(width, this->width() - 48)) : width;
    content_->ensurePolished();
    int hinted = content_->hasHeightForWidth() ? content_->heightForWidth(contentWidth) : content_->sizeHint().height();
    if (auto* layout = content_->layout(); layout && layout->hasHeightForWidth())
        hinted = std::max(hinted, layout->totalMinimumHeightForWidth(contentWidth));
    else
        hinted = std::max(hinted, content_->minimumSizeHint().height());
    const int maxHeight = static_cast<int>(height() * maxHeightFactor_);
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
    if (watched == parent() && event->type() == QEvent::Resize)
        relayout();
    else if (watched == content_ && event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::eventFilter(watched, event);
}
