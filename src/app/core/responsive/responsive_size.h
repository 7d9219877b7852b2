#pragma once

#include <QString>

#include <array>

// Width classes of the main window, narrowest first.
enum class ResponsiveSize { mobile, tablet, desktopCompact, desktop, desktopWide };

namespace ResponsiveSizes {
// The class of a window `width` logical pixels wide; NaN counts as widest.
ResponsiveSize fromWidth(double width);
// "ResponsiveSize.tablet" and so on.
QString toString(ResponsiveSize size);
}  // namespace ResponsiveSizes

// The width class a screen lays itself out for.
struct ResponsiveInfo {
    ResponsiveSize size = ResponsiveSize::mobile;

    static ResponsiveInfo fromWidth(double windowWidth) { return {ResponsiveSizes::fromWidth(windowWidth)}; }

    bool isMobile() const { return size == ResponsiveSize::mobile; }
    bool isDesktopClass() const { return size >= ResponsiveSize::desktopCompact; }
    bool operator==(const ResponsiveInfo&) const = default;
};

// One value per width class, in class order.
struct AdaptiveValue {
    double mobile;
    double tablet;
    double desktopCompact;
    double desktop;
    double desktopWide;

    double of(ResponsiveSize size) const;
};

// Spacing tables shared by the screens, in logical pixels.
namespace AdaptiveSpacing {
double screenHorizontal(const ResponsiveInfo& info);
double screenVertical(const ResponsiveInfo& info);
// Positive infinity where the content may take the whole width.
double contentMaxWidth(const ResponsiveInfo& info);
double formFieldGap(const ResponsiveInfo& info);
double itemGap(const ResponsiveInfo& info);
double sectionGap(const ResponsiveInfo& info);
}  // namespace AdaptiveSpacing

// Whether a card has to tighten its spacing: a narrow width or large text.
struct CompactLayoutInfo {
    bool isCompact = false;
    bool highTextScale = false;

    static CompactLayoutInfo compute(double width, double textScale, double compactWidthThreshold = 380,
                                     double highTextScaleThreshold = 1.1);

    double itemSpacing() const { return tight() ? 12 : 16; }
    double horizontalPadding() const { return tight() ? 14 : 16; }
    double chipSpacing() const { return tight() ? 6 : 8; }

private:
    bool tight() const { return isCompact || highTextScale; }
};

// How the form grid splits a width into columns.
struct FormGridMetrics {
    int columns = 1;
    double itemWidth = 0;
    double gap = 0;

    static FormGridMetrics compute(double availableWidth, const ResponsiveInfo& info, double minItemWidth,
                                   double spacing = 16, int maxColumns = 2);
};

// The width of a page body's content inside an inset area `availableWidth`
// wide, given an optional explicit maximum (<= 0 means none).
double contentShellWidth(double availableWidth, const ResponsiveInfo& info, double maxWidth = 0);
