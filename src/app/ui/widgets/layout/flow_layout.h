#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in reading order and wraps them onto as many lines as
// the width needs (chips of choices), with fixed gaps between items and
// between lines. Follows the layout direction, and keeps its widget's
// minimum height at what the wrapped lines need.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int gap = 8);
    ~FlowLayout() override;

    // The gap between lines, when it differs from the gap between items.
    void setLineGap(int gap);
    // Each line centred in the width (a legend) rather than starting at the
    // reading start.
    void setCentred(bool centred);

    void addItem(QLayoutItem* item) override;
    // Puts `widget` at `index` among the items, at the end past them.
    void insertWidget(int index, QWidget* widget);
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override
    {
        return {};
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int gap_;
    int lineGap_;
    bool centred_ = false;
};
