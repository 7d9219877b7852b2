/*
 * Holds pages side by side and slides between them by a fractional position, where 1.5 is halfway
 * between pages 1 and 2. setCurrentIndex records the target and runs the animation, each step goes
 * through setPosition to place the pages, and settle snaps to the target and hides the others. A
 * drag moves the position directly and on release hands the nearest page to setCurrentIndex.
 */
#include "widgets/page_strip.h"

#include "widgets/bottom_navigation_bar.h"
#include "widgets/segmented_control.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

PageStrip::PageStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PageStrip"));
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(280);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPosition(v.toReal()); });
    connect(slide_, &QVariantAnimation::finished, this, &PageStrip::settle);
}

int PageStrip::addPage(QWidget* page)
{
    page->setParent(this);
    pages_ << page;
    place();
    settle();
    return count() - 1;
}

bool PageStrip::isSettled() const
{
    return slide_->state() != QAbstractAnimation::Running && !dragging_;
}

void PageStrip::setCurrentIndex(int index, bool animated)
{
    if (index < 0 || index >= count())
        return;
    // Stopping early does not emit finished, so settle does not run for the abandoned slide.
    slide_->stop();
    if (index != target_) {
        target_ = index;
        emit currentChanged(index);
    }
    if (!animated || !isVisible()) {
        setPosition(index);
        settle();
        return;
    }
    // Both pages show while they slide.
    for (auto* page : pages_)
        page->setVisible(true);
    // Starts from where the pages are now, so an interrupted slide or a released drag goes on
    // without a jump.
    slide_->setStartValue(position_);
    slide_->setEndValue(qreal(index));
    slide_->start();
}

void PageStrip::setPosition(qreal position)
{
    // Stops a drag at the first and last page. The inner max keeps the upper bound from being -1
    // in an empty strip, which std::clamp does not allow.
    position_ = std::clamp<qreal>(position, 0, std::max(0, count() - 1));
    place();
    emit positionChanged(position_);
}

void PageStrip::place()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < count(); ++i) {
        // At position 0.25 and width 400, page 0 sits at -100 and page 1 at 300; right to left
        // negates both.
        const qreal offset = (i - position_) * width();
        pages_[i]->setGeometry(qRound(rtl ? -offset : offset), 0, width(), height());
    }
}

void PageStrip::settle()
{
    const int index = std::clamp(target_, 0, std::max(0, count() - 1));
    position_ = index;
    place();
    for (int i = 0; i < count(); ++i)
        pages_[i]->setVisible(i == index);
    emit positionChanged(position_);
}

void PageStrip::resizeEvent(QResizeEvent*)
{
    place();
}

void PageStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void PageStrip::mousePressEvent(QMouseEvent* event)
{
    pressX_ = event->position().x();
    pressPosition_ = position_;
    dragging_ = false;
}

void PageStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!swipe_ || !(event->buttons() & Qt::LeftButton) || width() <= 0)
        return;
    qreal dx = event->position().x() - pressX_;
    // Movement under 12 pixels does not start a drag; once one has begun, smaller distances count
    // too.
    if (!dragging_ && std::abs(dx) < 12)
        return;
    if (!dragging_) {
        dragging_ = true;
        slide_->stop();
        for (auto* page : pages_)
            page->setVisible(true);
    }
    if (layoutDirection() == Qt::RightToLeft)
        dx = -dx;
    // Measured from the position at the press: from page 1, pulling 100 left at width 400 gives
    // 1.25.
    setPosition(pressPosition_ - dx / width());
}

void PageStrip::mouseReleaseEvent(QMouseEvent*)
{
    if (!dragging_)
        return;
    dragging_ = false;
    // Rounds to the nearest page, so 1.25 slides back to 1. The target is unchanged during the
    // drag, so currentChanged comes only here, if at all.
    setCurrentIndex(qRound(position_));
}

void PageStrip::link(SegmentedControl* control)
{
    // The segmented control follows each fractional step, whereas the navigation bar below hears
    // only of a new index.
    connect(this, &PageStrip::positionChanged, control, &SegmentedControl::setPosition);
    connect(control, &SegmentedControl::currentChanged, this, [this](int i) { setCurrentIndex(i); });
}

void PageStrip::link(BottomNavigationBar* bar)
{
    connect(this, &PageStrip::currentChanged, bar, &BottomNavigationBar::setCurrentIndex);
    connect(bar, &BottomNavigationBar::currentChanged, this, [this](int i) { setCurrentIndex(i); });
}
