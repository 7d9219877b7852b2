/*
 * Starts drags of list rows with a custom picture in place of the view's default one. startDrag()
 * gathers the selected rows' data, asks dragPicture() for the first row's card enlarged over a
 * painted shadow, and sets the hot spot by the same scale and margin. The two must agree on those
 * constants, or the card would jump under the pointer.
 */
#include "widgets/card_drag_list.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CardDragList::CardDragList(QWidget* parent) : QListWidget(parent) {}

QPixmap CardDragList::dragPicture(QListWidgetItem* item, qreal progress) const
{
    QWidget* card = item ? itemWidget(item) : nullptr;
    // A row without an item widget gives a null pixmap, and startDrag() then sets no picture.
    if (!card)
        return {};
    const QPixmap face = card->grab();
    const qreal dpr = face.devicePixelRatio();
    const qreal scale = 1 + kDragScale * std::clamp(progress, 0.0, 1.0);
    const QSizeF body = QSizeF(card->size()) * scale;
    // Sized in device pixels: a 200 by 200 card at full lift and ratio 2 gives 203 + 32 = 235, so
    // 470 each way.
    QPixmap picture((body + QSizeF(2 * kShadowRoom, 2 * kShadowRoom)).toSize() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(QPointF(kShadowRoom, kShadowRoom), body);
    const qreal radius = kCornerRadius * scale;
    // A raised card's shadow: wide, soft and a little below it.
    p.setPen(Qt::NoPen);
    constexpr int kLayers = 12;
    // Layers run from widest to narrowest and their darkness adds up towards the card: alpha 2 at
    // i = 12, 13 at i = 1. The widest reaches 12 + 4 = 16 below, exactly kShadowRoom.
    for (int i = kLayers; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 2 + (kLayers - i)));
        p.drawRoundedRect(r.adjusted(-i, -i + 4, i, std::min(i + 4, kShadowRoom)), radius + i, radius + i);
    }
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    // The grabbed face is square, so the clip is what rounds its corners.
    p.setClipPath(shape);
    p.drawPixmap(r, face, QRectF(face.rect()));
    return picture;
}

void CardDragList::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    QListWidgetItem* item = itemFromIndex(indexes.first());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap picture = dragPicture(item);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        // The card stays under the pointer where it was taken.
        const QWidget* card = itemWidget(item);
        const QPointF taken = card->mapFromGlobal(QCursor::pos());
        // Uses the full kDragScale because dragPicture() was called with its default progress of
        // 1.
        drag->setHotSpot((taken * (1 + kDragScale) + QPointF(kShadowRoom, kShadowRoom)).toPoint());
    }
    // A move inside the list is done by the list's own drop; nothing is
    // removed here afterwards.
    const Qt::DropActions actions =
        dragDropMode() == QAbstractItemView::InternalMove ? Qt::DropActions(Qt::MoveAction) : supportedActions;
    drag->exec(actions, defaultDropAction() != Qt::IgnoreAction ? defaultDropAction() : Qt::MoveAction);
}
