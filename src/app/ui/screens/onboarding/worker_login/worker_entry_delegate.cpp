/*
 * Sizes and paints one row of the worker list by hand, because a row may need two lines of text.
 * Both methods read the category from kCategoriaRole and must agree on when it is empty, or the
 * second line would not fit the height given to the row.
 */
#include "screens/onboarding/worker_login/worker_entry_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <algorithm>

QSize WorkerEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics fm(option.font);
    const bool categoria = !index.data(kCategoriaRole).toString().isEmpty();
    // With a 16 px font, a row with a category gets 16 * 2 + 16 = 48 px. One without gets 16 + 16
    // = 32, raised to the 40 px floor, which leaves 6 px above and below a 28 px avatar.
    size.setHeight(std::max(40, fm.height() * (categoria ? 2 : 1) + 16));
    return size;
}

void WorkerEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The name is taken out before opt is emptied. The style then paints just the row's panel,
    // with its selection, and the icon and texts go on top of it.
    const QString nombre = opt.text;
    const QString categoria = index.data(kCategoriaRole).toString();
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const bool rtl = opt.direction == Qt::RightToLeft;
    QRect area = opt.rect.adjusted(10, 0, -10, 0);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QSize iconSize = opt.decorationSize.isValid() ? opt.decorationSize : QSize(28, 28);
    if (!icon.isNull()) {
        // QRect::right() is the last pixel inside, hence the + 1. In a 200 px row starting at 0
        // the area runs from 10 to 189, so a 28 px icon sits at 162 to 189 from right to left, and
        // at 10 otherwise.
        const QRect iconRect(rtl ? area.right() - iconSize.width() + 1 : area.left(),
                             area.center().y() - iconSize.height() / 2, iconSize.width(), iconSize.height());
        icon.paint(painter, iconRect);
        area =
            rtl ? area.adjusted(0, 0, -(iconSize.width() + 10), 0) : area.adjusted(iconSize.width() + 10, 0, 0, 0);
    }
    const bool selected = opt.state & QStyle::State_Selected;
    QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor muted = text;
    muted.setAlphaF(0.65f);
    const QFontMetrics fm(opt.font);
    // AlignAbsolute keeps left and right literal, since the direction has already been worked out
    // here and must not be mirrored a second time.
    const Qt::Alignment align = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // The painter is shared with the rows that follow, so the font and pen set below are undone by
    // restore().
    painter->save();
    painter->setFont(opt.font);
    if (categoria.isEmpty()) {
        painter->setPen(text);
        painter->drawText(area, align, fm.elidedText(nombre, Qt::ElideRight, area.width()));
    } else {
        const int lines = fm.height() * 2;
        const QRect top(area.left(), area.center().y() - lines / 2, area.width(), fm.height());
        const QRect below = top.translated(0, fm.height());
        painter->setPen(text);
        painter->drawText(top, align, fm.elidedText(nombre, Qt::ElideRight, top.width()));
        QFont small = opt.font;
        small.setPointSizeF(opt.font.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(muted);
        painter->drawText(below, align, QFontMetrics(small).elidedText(categoria, Qt::ElideRight, below.width()));
    }
    painter->restore();
}
