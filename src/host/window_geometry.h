#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the main window opens: on a visible screen area V the frame is
// (min(0.9 V.w, 1080), min(0.9 V.h, 820)) centred on V, not raised to the
// minimum size; with no screen, a content area of 1080 x 820 centred by the
// window system.
struct InitialWindowPlacement {
    bool hasScreen = false;
    QRectF frame;        // valid when hasScreen
    QSizeF contentSize;  // used when !hasScreen
};

inline constexpr QSizeF kMainWindowMinimumSize{900, 700};
inline constexpr QSizeF kMainWindowMaximumInitialSize{1080, 820};

InitialWindowPlacement computeInitialWindowPlacement(std::optional<QRectF> visibleArea);

// The frame the window really gets: at least `minimum`, and moved so it lies
// inside `visibleArea` (its top-left corner stays visible when it is larger
// than the area).
QRectF fitFrameWithin(const QRectF& frame, const QSizeF& minimum, const QRectF& visibleArea);
