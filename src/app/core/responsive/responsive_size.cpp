/*
 * Sorts window widths into five classes and derives spacing, column counts and content widths from
 * them. A width becomes a ResponsiveSize, which then picks one column of the tables below through
 * AdaptiveValue::of. The form grid and the content shell combine those table values with the width
 * they are given.
 */
#include "responsive/responsive_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Stands for no maximum; contentShellWidth tests for it and then keeps the whole available width.
constexpr double unbounded = std::numeric_limits<double>::infinity();

constexpr AdaptiveValue screenHorizontalTable{16, 24, 28, 32, 40};
constexpr AdaptiveValue screenVerticalTable{16, 20, 24, 28, 32};
constexpr AdaptiveValue contentMaxWidthTable{unbounded, unbounded, 1120, 1240, 1440};
constexpr AdaptiveValue formFieldGapTable{12, 16, 16, 20, 20};
constexpr AdaptiveValue itemGapTable{12, 16, 16, 20, 24};
constexpr AdaptiveValue sectionGapTable{16, 20, 24, 24, 32};
}  // namespace

namespace ResponsiveSizes {

// The tests rely on their ascending order, each assuming the ones before it failed. Fractions fall
// upward: 1023.5 is no longer a tablet but desktopCompact.
ResponsiveSize fromWidth(double width)
{
    if (std::isnan(width))
        return ResponsiveSize::desktopWide;
    if (width < 700)
        return ResponsiveSize::mobile;
    if (width <= 1023)
        return ResponsiveSize::tablet;
    if (width <= 1279)
        return ResponsiveSize::desktopCompact;
    if (width <= 1599)
        return ResponsiveSize::desktop;
    return ResponsiveSize::desktopWide;
}

QString toString(ResponsiveSize size)
{
    static const std::array<const char*, 5> names = {"mobile", "tablet", "desktopCompact", "desktop",
                                                     "desktopWide"};
    // The enum value is the index, so the names must keep the order and number of the enumerators.
    return QStringLiteral("ResponsiveSize.") + QLatin1String(names[static_cast<size_t>(size)]);
}

}  // namespace ResponsiveSizes

double AdaptiveValue::of(ResponsiveSize size) const
{
    switch (size) {
    case ResponsiveSize::mobile:
        return mobile;
    case ResponsiveSize::tablet:
        return tablet;
    case ResponsiveSize::desktopCompact:
        return desktopCompact;
    case ResponsiveSize::desktop:
        return desktop;
    case ResponsiveSize::desktopWide:
        break;
    }
    return desktopWide;
}

namespace AdaptiveSpacing {
double screenHorizontal(const ResponsiveInfo& info) { return screenHorizontalTable.of(info.size); }
double screenVertical(const ResponsiveInfo& info) { return screenVerticalTable.of(info.size); }
double contentMaxWidth(const ResponsiveInfo& info) { return contentMaxWidthTable.of(info.size); }
double formFieldGap(const ResponsiveInfo& info) { return formFieldGapTable.of(info.size); }
double itemGap(const ResponsiveInfo& info) { return itemGapTable.of(info.size); }
double sectionGap(const ResponsiveInfo& info) { return sectionGapTable.of(info.size); }
}  // namespace AdaptiveSpacing

CompactLayoutInfo CompactLayoutInfo::compute(double width, double textScale, double compactWidthThreshold,
                                             double highTextScaleThreshold)
{
    CompactLayoutInfo info;
    // Both thresholds are exclusive: with the defaults, a width of 380 is not compact and a scale
    // of 1.1 is not high.
    info.isCompact = !std::isnan(width) && width < compactWidthThreshold;
    info.highTextScale = textScale > highTextScaleThreshold;
    return info;
}

FormGridMetrics FormGridMetrics::compute(double availableWidth, const ResponsiveInfo& info, double minItemWidth,
                                         double spacing, int maxColumns)
{
    FormGridMetrics m;
    // The caller's spacing counts only in the desktop classes; mobile and tablet take 12 and 16
    // from the table.
    m.gap = info.isDesktopClass() ? spacing : AdaptiveSpacing::formFieldGap(info);
    // An unbounded width has no column count; lay out a single column rather
    // than dividing by it.
    if (!std::isfinite(availableWidth) || availableWidth <= 0) {
        m.columns = 1;
        m.itemWidth = std::isfinite(availableWidth) ? std::max(0.0, availableWidth) : minItemWidth;
        return m;
    }
    // n columns need n items and n - 1 gaps, hence the gap added to the width. With 700 available,
    // items of 300 and a gap of 16, 716 / 316 gives 2 columns of (700 - 16) / 2 = 342. The clamp
    // comes before the cast, so a huge quotient cannot overflow int, and max(1, maxColumns) keeps
    // its bounds in order.
    const double fit = std::floor((availableWidth + m.gap) / (minItemWidth + m.gap));
    m.columns = static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(std::max(1, maxColumns))));
    m.itemWidth = m.columns == 1 ? availableWidth : (availableWidth - (m.columns - 1) * m.gap) / m.columns;
    return m;
}

double contentShellWidth(double availableWidth, const ResponsiveInfo& info, double maxWidth)
{
    // On desktop, where the table says 1240, an area of 1500 gives 1240 and one of 900 stays 900.
    const double target = maxWidth > 0 ? maxWidth : AdaptiveSpacing::contentMaxWidth(info);
    if (std::isinf(target))
        return availableWidth;
    return std::min(availableWidth, target);
}
