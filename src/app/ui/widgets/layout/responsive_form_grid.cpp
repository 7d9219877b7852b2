/*
 * Arranges child widgets in equal-width columns and reports the height they take. One pass,
 * layoutChildren, serves both needs: heightForWidth runs it without moving anything, so a parent
 * layout can reserve room, and resizeEvent runs it again to place the children, so both follow the
 * same rules. Column count and item width are worked out afresh from the width on each pass.
 */
#include "widgets/layout/responsive_form_grid.h"

#include "responsive/responsive_builder.h"

#include <algorithm>
#include <cmath>

ResponsiveFormGrid::ResponsiveFormGrid(QList<QWidget*> children, double minItemWidth, QWidget* parent, double spacing,
                                       double runSpacing, int maxColumns)
    : QWidget(parent), minItemWidth_(minItemWidth), spacing_(spacing), runSpacing_(runSpacing), maxColumns_(maxColumns)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (auto* child : children) {
        child->setParent(this);
        child->show();
        children_ << child;
    }
}

FormGridMetrics ResponsiveFormGrid::metricsFor(int width) const
{
    return FormGridMetrics::compute(width, responsiveInfoFor(this), minItemWidth_, spacing_, maxColumns_);
}

int ResponsiveFormGrid::layoutChildren(int width, bool apply) const
{
    const auto m = metricsFor(width);
    const int itemWidth = static_cast<int>(std::floor(m.itemWidth));
    double y = 0;
    int column = 0;
    int runHeight = 0;
    for (const auto& child : children_) {
        // A deleted child leaves a null QPointer; a hidden one gives up its cell and later ones
        // close the gap.
        if (!child || child->isHidden())
            continue;
        // Wrapping waits until another shown child needs a place, so no spacing trails the last
        // run: heights 40, 60 and 50 in two columns with runSpacing_ 16 put the third at y 76 and
        // return 126.
        if (column == m.columns) {
            y += runHeight + runSpacing_;
            column = 0;
            runHeight = 0;
        }
        const int hinted = child->hasHeightForWidth() ? child->heightForWidth(itemWidth) : child->sizeHint().height();
        const int h = std::clamp(hinted, child->minimumHeight(), child->maximumHeight());
        if (apply) {
            // The unfloored width is used here so that lost fractions don't add up across columns.
            const double x = column * (m.itemWidth + m.gap);
            const int left = layoutDirection() == Qt::RightToLeft ? width - static_cast<int>(std::lround(x)) - itemWidth
                                                                   : static_cast<int>(std::lround(x));
            child->setGeometry(left, static_cast<int>(std::lround(y)), itemWidth, h);
        }
        runHeight = std::max(runHeight, h);
        ++column;
    }
    return static_cast<int>(std::lround(y)) + runHeight;
}

int ResponsiveFormGrid::heightForWidth(int width) const
{
    return layoutChildren(width, false);
}

QSize ResponsiveFormGrid::sizeHint() const
{
    const int width = static_cast<int>(minItemWidth_ * 2 + spacing_);
    return {width, heightForWidth(width)};
}

QSize ResponsiveFormGrid::minimumSizeHint() const
{
    return {static_cast<int>(std::min(minItemWidth_, 120.0)), 0};
}

void ResponsiveFormGrid::resizeEvent(QResizeEvent* event)
{
    layoutChildren(width(), true);
    QWidget::resizeEvent(event);
}
