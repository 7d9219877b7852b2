// Every glyph of the kit as it is rendered at the sizes the screens use, in a
// light and a dark ink. With KALVENTO_SCREENSHOT_DIR set, each render is kept
// as a PNG, so two builds of the kit can be compared file by file.

#include "widgets/app_icons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <array>
#include <string_view>

namespace {

// In the order of the enumeration, so the index of a name is its glyph.
constexpr std::array<std::string_view, 85> kGlyphNames{
    "check",        "checkCircle",
    "warning",      "info",
    "close",        "closeCircle",
    "lockOff",      "person",
    "personCheck",  "personCircle",
    "clock",        "language",
    "globe",        "key",
    "chevronRight", "gridDots",
    "sparkles",     "halfCircle",
    "layers",       "chevronLeft",
    "arrowBack",    "arrowForward",
    "logout",       "chevronUp",
    "chevronDown",  "question",
    "shield",       "shieldExclamation",
    "grid",         "chat",
    "paintbrush",   "documentArrow",
    "document",     "map",
    "envelope",     "paperPlane",
    "download",     "arrowDownCircle",
    "play",         "pin",
    "pinOff",       "locationArrow",
    "chart",        "reportChart",
    "badge",        "building",
    "people",       "add",
    "edit",         "trash",
    "search",       "calendar",
    "calendarPlus", "sealCheck",
    "moreVertical", "home",
    "settings",     "refresh",
    "tag",          "power",
    "dragHandle",   "image",
    "addCircle",    "playArrow",
    "stopSquare",   "sliders",
    "camera",       "flag",
    "bell",         "lock",
    "eye",          "eyeOff",
    "starCircle",   "infoFilled",
    "briefcase",    "sun",
    "moon",         "textCursor",
    "searchCircle", "phone",
    "arrowsCircle", "cropFrame",
    "moveArrows",   "city",
    "radar",
};
static_assert(kGlyphNames.size() == static_cast<std::size_t>(AppIcon::radar) + 1,
              "a glyph added to the kit needs its name here");

constexpr std::array kGlyphSizes{16, 24, 48, 96};

struct GlyphInk {
    const char* name;
    QColor color;
};
// A near-white ink (on dark tiles and buttons) and a near-black one: details
// cut into a filled glyph take the opposite tone in each.
const std::array kGlyphInks{GlyphInk{"light", QColor(0xF9, 0xFA, 0xFB)}, GlyphInk{"dark", QColor(0x11, 0x18, 0x27)}};

QString glyphShotName(AppIcon glyph, int size, const GlyphInk& ink, const char* variant)
{
    return QStringLiteral("%1_%2_%3%4.png")
        .arg(QString::fromLatin1(kGlyphNames[static_cast<std::size_t>(glyph)].data(),
                                 qsizetype(kGlyphNames[static_cast<std::size_t>(glyph)].size())))
        .arg(size)
        .arg(QLatin1String(ink.name))
        .arg(QLatin1String(variant));
}

void keepGlyphShot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name)) << name.toStdString();
}

// The glyph painted straight onto a canvas three times its size, in the
// middle cell, as a widget paints it at a device pixel ratio of one.
QImage glyphOnCanvas(AppIcon glyph, int size, const QColor& ink)
{
    QImage canvas(size * 3, size * 3, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    AppIcons::paint(painter, glyph, QRectF(size, size, size, size), ink);
    painter.end();
    return canvas;
}

QImage alphaMask(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Alpha8);
}

TEST(AppIconRenders, EveryGlyphInksItsBoxAndNothingOutside)
{
    for (int i = 0; i <= static_cast<int>(AppIcon::radar); ++i) {
        const auto glyph = static_cast<AppIcon>(i);
        SCOPED_TRACE(kGlyphNames[static_cast<std::size_t>(i)]);
        for (const int size : kGlyphSizes) {
            SCOPED_TRACE(size);
            QImage firstMask;
            for (const GlyphInk& ink : kGlyphInks) {
                SCOPED_TRACE(ink.name);
                const QImage canvas = glyphOnCanvas(glyph, size, ink.color);
                int inside = 0;
                int outside = 0;
                for (int y = 0; y < canvas.height(); ++y)
                    for (int x = 0; x < canvas.width(); ++x) {
                        if (qAlpha(canvas.pixel(x, y)) == 0)
                            continue;
                        const bool inBox = x >= size && x < 2 * size && y >= size && y < 2 * size;
                        ++(inBox ? inside : outside);
                    }
                EXPECT_EQ(outside, 0) << "ink outside the glyph's box";
                // Even the thinnest glyph covers a few per cent of its box.
                EXPECT_GT(inside, size * size / 25) << "the glyph draws next to nothing";
                keepGlyphShot(canvas.copy(size, size, size, size), glyphShotName(glyph, size, ink, "_x1"));

                // The shape does not depend on the ink: only cut details change
                // colour, never coverage.
                const QImage mask = alphaMask(canvas);
                if (firstMask.isNull())
                    firstMask = mask;
                else
                    EXPECT_EQ(mask, firstMask) << "the glyph's outline changes with its colour";

                // What buttons and labels show: the kit's pixmap at twice the density.
                keepGlyphShot(AppIcons::pixmap(glyph, size, ink.color).toImage(), glyphShotName(glyph, size, ink, ""));
                if (AppIcons::isDirectional(glyph)) {
                    QImage mirrored(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
                    mirrored.setDevicePixelRatio(2.0);
                    mirrored.fill(Qt::transparent);
                    QPainter painter(&mirrored);
                    AppIcons::paint(painter, glyph, QRectF(0, 0, size, size), ink.color, Qt::RightToLeft);
                    painter.end();
                    keepGlyphShot(mirrored, glyphShotName(glyph, size, ink, "_rtl"));
                }
            }
        }
    }
}

}  // namespace

// A screen paints glyphs with its own painter, whose brush and pen are
// whatever it drew last: the glyph must come out as on a fresh painter.
TEST(AppIconRenders, APaintersBrushAndPenDoNotReachTheGlyph)
{
    constexpr int size = 24;
    const QColor ink(0x11, 0x18, 0x27);
    for (int i = 0; i <= static_cast<int>(AppIcon::radar); ++i) {
        const auto glyph = static_cast<AppIcon>(i);
        SCOPED_TRACE(kGlyphNames[static_cast<std::size_t>(i)]);
        QImage used(size * 3, size * 3, QImage::Format_ARGB32_Premultiplied);
        used.fill(Qt::transparent);
        QPainter painter(&used);
        painter.setBrush(QColor(0xE1, 0x1D, 0x48));
        painter.setPen(QPen(QColor(0x25, 0x63, 0xEB), 5));
        AppIcons::paint(painter, glyph, QRectF(size, size, size, size), ink);
        painter.end();
        EXPECT_EQ(used, glyphOnCanvas(glyph, size, ink));
    }
}

