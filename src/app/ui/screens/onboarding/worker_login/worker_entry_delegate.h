#pragma once

#include <QStyledItemDelegate>

// A worker in the login list: the avatar, the name and, under it, the
// category in a muted line when there is one.
class WorkerEntryDelegate : public QStyledItemDelegate {
public:
    // The item role that holds the worker's category.
    static constexpr int kCategoriaRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
