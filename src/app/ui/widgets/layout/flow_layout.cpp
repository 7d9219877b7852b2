#include "widgets/layout/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), gap_(gap), lineGap_(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setLineGap(int gap)
{
    lineGap_ = gap;
    invalidate();
}

void FlowLayout::setCentred(bool centred)
{
    centred_ = centred;
    invalidate();
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

void FlowLayout::insertWidget(int index, QWidget* widget)
{
    // Added as addWidget adds it, so that it gets the same kind of item.
    addWidget(widget);
    const int last = int(items_.size()) - 1;
    if (index >= 0 && index < last)
        items_.move(last, index);
    invalidate();
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int needed = arrange(rect, true);
    // Scroll areas and content shells size their page from size hints, which
    // know nothing of the wrapped lines: the widget asks for their height.
    if (QWidget* owner = parentWidget(); owner && owner->minimumHeight() != needed)
        owner->setMinimumHeight(needed);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    // One line's items and their sizes, placed once the line is full (a
    // centred line needs its width first).
    QList<std::pair<QLayoutItem*, QSize>> line;
    int lineWidth = 0;
    int lineHeight = 0;
    int y = area.y();
    const auto place = [&] {
        if (apply) {
            int x = centred_ ? (area.width() - lineWidth) / 2 : 0;
            for (const auto& [item, hint] : std::as_const(line)) {
                const int left = rtl ? area.right() + 1 - x - hint.width() : area.x() + x;
                item->setGeometry(QRect(QPoint(left, y), hint));
                x += hint.width() + gap_;
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // An item that wraps (a chip of up to two lines) is as tall as its
        // lines at the width it gets.
        if (item->hasHeightForWidth())
            hint.setHeight(item->heightForWidth(hint.width()));
        if (!line.isEmpty() && lineWidth + gap_ + hint.width() > area.width()) {
            place();
            y += lineHeight + lineGap_;
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : gap_) + hint.width();
        line.append({item, hint});
        lineHeight = std::max(lineHeight, hint.height());
    }
    place();
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
