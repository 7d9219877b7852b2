#pragma once

#include <QListWidget>
#include <QPixmap>

// A list whose rows are cards (item widgets) that may be reordered by
// dragging: the dragged card is drawn lifted off the page, with a deep soft
// shadow, its corners rounded and a little larger than at rest, on a
// transparent ground. Dropping moves the row within the list as
// QListWidget's internal move does.
class CardDragList : public QListWidget {
    Q_OBJECT

public:
    static constexpr qreal kDragScale = 0.015;  // growth at full lift
    static constexpr qreal kCornerRadius = 20;
    static constexpr int kShadowRoom = 16;  // round the card, for its shadow

    explicit CardDragList(QWidget* parent = nullptr);

    // The picture a drag of `item` carries, `progress` (0 to 1) of the way
    // into the lift: the card scaled by 1 + kDragScale × progress, drawn
    // kShadowRoom in from every edge, over its shadow.
    QPixmap dragPicture(QListWidgetItem* item, qreal progress = 1) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};
