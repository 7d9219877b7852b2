/*
 * Works out the main window's opening frame in two steps: the first function sizes and centres it
 * on the visible area, the second raises it to a minimum and pushes it back inside. Both are plain
 * arithmetic and share no state.
 */
#include "host/window_geometry.h"

#include <algorithm>

InitialWindowPlacement computeInitialWindowPlacement(std::optional<QRectF> visibleArea)
{
    InitialWindowPlacement placement;
    if (!visibleArea) {
        placement.contentSize = kMainWindowMaximumInitialSize;
        return placement;
    }
    const QRectF v = *visibleArea;
    // A visible area of 1000 x 700 gives 900 x 630 here; raising the height to the minimum of 700
    // is left to fitFrameWithin().
    const double width = std::min(0.9 * v.width(), kMainWindowMaximumInitialSize.width());
    const double height = std::min(0.9 * v.height(), kMainWindowMaximumInitialSize.height());
    placement.hasScreen = true;
    placement.frame = QRectF(v.center().x() - width / 2, v.center().y() - height / 2, width, height);
    return placement;
}

QRectF fitFrameWithin(const QRectF& frame, const QSizeF& minimum, const QRectF& visibleArea)
{
    const double width = std::max(frame.width(), minimum.width());
    const double height = std::max(frame.height(), minimum.height());
    // Grown about the same centre, then pushed back inside; the leading
    // edges win when the area is too small for the whole window.
    double x = frame.center().x() - width / 2;
    double y = frame.center().y() - height / 2;
    x = std::max(visibleArea.left(), std::min(x, visibleArea.right() - width));
    y = std::max(visibleArea.top(), std::min(y, visibleArea.bottom() - height));
    return {x, y, width, height};
}
