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
    const double width = std::min(0.9 * v.width(), kMainWindowMaximumInitialSize.width());
    const double height = std::min(0.9 * v.height(), kMainWindowMaximumInitialSize.height());
    placement.hasScreen = true;
    placement.frame = QRectF(v.center().x() - width / 2, v.center().y() - height / 2, width, height);
    return placement;
}
