/*
 * Paints the surface of a bottom sheet and the interactive rows that can sit on it. The panel
 * draws its own shape and leaves its children to the layout it exposes. A row turns a left click
 * or an activation key into the same clicked() signal, and its hover flag, keyboard focus and
 * optional selected fill together decide what it paints.
 */
#include "widgets/sheet_panel.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SheetPanel::SheetPanel(QColor fill, qreal topRadius, bool dragHandle, QColor handleColor, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(topRadius), handle_(dragHandle), handleColor_(handleColor)
{
    content_ = new QVBoxLayout(this);
    // The handle is painted from y 10 to 14, so with one the top margin grows to 24 and content
    // starts 10 pixels below it.
    content_->setContentsMargins(20, dragHandle ? 24 : 20, 20, 20);
    content_->setSpacing(8);
}

void SheetPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    // The outline runs one pixel past the bottom edge, where the widget clips it, so antialiasing
    // does not soften that edge.
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius_);
    // Qt measures angles counterclockwise from three o'clock: 180 with a sweep of -90 runs
    // clockwise from the left side to the top, and the second arc goes on from 90 to the right
    // side.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius_, 2 * radius_), 180, -90);
    path.lineTo(r.right() - radius_, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius_, r.top(), 2 * radius_, 2 * radius_), 90, -90);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, fill_);
    if (handle_) {
        p.setPen(Qt::NoPen);
        p.setBrush(handleColor_);
        p.drawRoundedRect(QRectF(r.center().x() - 20, 10, 40, 4), 2, 2);
    }
}

SettingsRow::SettingsRow(QColor hoverFill, QWidget* parent) : QWidget(parent), hoverFill_(hoverFill)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void SettingsRow::setSelectedFill(const QColor& fill)
{
    selectedFill_ = fill;
    update();
}

void SettingsRow::paintEvent(QPaintEvent*)
{
    const bool active = hovered_ || hasFocus();
    if (!active && !selectedFill_.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The selected fill goes down first so that the hover fill lies over it; a translucent hover
    // colour lets the selection show through.
    if (selectedFill_.isValid()) {
        p.setBrush(selectedFill_);
        p.drawRoundedRect(rect(), 12, 12);
    }
    if (active) {
        p.setBrush(hoverFill_);
        p.drawRoundedRect(rect(), 12, 12);
    }
}

void SettingsRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the row before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event)
{
    // Returning here leaves the key event accepted, so a parent does not act on the same press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}
