/*
 * Checks the rules that turn a window's width and text scale into layout numbers, then the widgets
 * that apply them. The first tests call the computing functions with values on both sides of a
 * limit; the later ones show real widgets and compare their geometry to the pixel. Both halves
 * lean on the same figures, such as the 1240 px content width of the desktop class, so a change to
 * a spacing table reaches several tests.
 */
#include "responsive/responsive_builder.h"
#include "responsive/responsive_size.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/layout/responsive_form_grid.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

TEST(ResponsiveSizeTest, WidthClassBreakpoints)
{
    struct Case {
        double width;
        ResponsiveSize expected;
    };
    // The limits differ at half pixels: 699.5 is still mobile because tablet begins at 700, while
    // 1023.5 is already desktopCompact because tablet ends at 1023. NaN compares false with every
    // number and is expected in the widest class.
    const Case cases[] = {
        {0, ResponsiveSize::mobile},
        {699, ResponsiveSize::mobile},
        {699.5, ResponsiveSize::mobile},
        {700, ResponsiveSize::tablet},
        {1023, ResponsiveSize::tablet},
        {1023.5, ResponsiveSize::desktopCompact},
        {1024, ResponsiveSize::desktopCompact},
        {1279, ResponsiveSize::desktopCompact},
        {1280, ResponsiveSize::desktop},
        {1599, ResponsiveSize::desktop},
        {1600, ResponsiveSize::desktopWide},
        {std::numeric_limits<double>::quiet_NaN(), ResponsiveSize::desktopWide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ResponsiveSizes::fromWidth(c.width), c.expected);
    }
    EXPECT_EQ(ResponsiveSizes::toString(ResponsiveSize::desktopCompact), "ResponsiveSize.desktopCompact");
}

TEST(ResponsiveSizeTest, SpacingTables)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The index into values is cast to ResponsiveSize, so the five columns must follow the enum's
    // order. Index 3 is desktop, with the width 1240 that ContentShellWidth also expects; infinity
    // means no maximum.
    struct Row {
        double (*op)(const ResponsiveInfo&);
        std::array<double, 5> values;
    };
    const Row rows[] = {
        {AdaptiveSpacing::screenHorizontal, {16, 24, 28, 32, 40}},
        {AdaptiveSpacing::screenVertical, {16, 20, 24, 28, 32}},
        {AdaptiveSpacing::contentMaxWidth, {inf, inf, 1120, 1240, 1440}},
        {AdaptiveSpacing::formFieldGap, {12, 16, 16, 20, 20}},
        {AdaptiveSpacing::itemGap, {12, 16, 16, 20, 24}},
        {AdaptiveSpacing::sectionGap, {16, 20, 24, 24, 32}},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << r << " class " << i);
            EXPECT_EQ(rows[r].op(ResponsiveInfo{static_cast<ResponsiveSize>(i)}), rows[r].values[i]);
        }
    }
}

TEST(ResponsiveSizeTest, CompactLayout)
{
    // The compact limit of 380 is exclusive: 379 is compact, 380 is not. A text scale of 1.2
    // counts as high and 1.1 does not, and either flag alone brings the item spacing from 16 down
    // to 12.
    const auto narrow = CompactLayoutInfo::compute(379, 1.0);
    EXPECT_TRUE(narrow.isCompact);
    EXPECT_EQ(narrow.itemSpacing(), 12);
    const auto bigText = CompactLayoutInfo::compute(500, 1.2);
    EXPECT_FALSE(bigText.isCompact);
    EXPECT_TRUE(bigText.highTextScale);
    EXPECT_EQ(bigText.itemSpacing(), 12);
    EXPECT_EQ(bigText.horizontalPadding(), 14);
    EXPECT_EQ(bigText.chipSpacing(), 6);
    const auto roomy = CompactLayoutInfo::compute(380, 1.1);
    EXPECT_FALSE(roomy.isCompact);
    EXPECT_FALSE(roomy.highTextScale);
    EXPECT_EQ(roomy.itemSpacing(), 16);
    EXPECT_EQ(roomy.horizontalPadding(), 16);
    EXPECT_EQ(roomy.chipSpacing(), 8);
    EXPECT_TRUE(CompactLayoutInfo::compute(319, 1.0, 320, 1.15).isCompact);
    EXPECT_FALSE(CompactLayoutInfo::compute(std::nan(""), 1.0).isCompact);
}

TEST(ResponsiveSizeTest, FormGridColumns)
{
    // Two columns are taken when each keeps the minimum of 260 after the gap: 600 gives (600 - 12)
    // / 2 = 294 and 532 exactly 260, but 500 on tablet gives (500 - 16) / 2 = 242 and falls back
    // to one full column.
    struct Case {
        double available;
        ResponsiveSize size;
        int columns;
        double itemWidth;
        double gap;
    };
    const Case cases[] = {
        {600, ResponsiveSize::mobile, 2, 294, 12},
        {500, ResponsiveSize::tablet, 1, 500, 16},
        {1000, ResponsiveSize::desktop, 2, 492, 16},
        {259, ResponsiveSize::mobile, 1, 259, 12},
        {532, ResponsiveSize::mobile, 2, 260, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        const auto m = FormGridMetrics::compute(c.available, ResponsiveInfo{c.size}, 260);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_DOUBLE_EQ(m.itemWidth, c.itemWidth);
        EXPECT_EQ(m.gap, c.gap);
    }
}

TEST(ResponsiveSizeTest, ContentShellWidth)
{
    EXPECT_EQ(contentShellWidth(900, ResponsiveInfo{ResponsiveSize::tablet}), 900);
    EXPECT_EQ(contentShellWidth(1500 - 64, ResponsiveInfo{ResponsiveSize::desktop}), 1240);
    EXPECT_EQ(contentShellWidth(1000, ResponsiveInfo{ResponsiveSize::desktop}, 600), 600);
}

TEST(ResponsiveWidgets, ContentShellCentresAtTheClassWidth)
{
    QWidget window;
    window.resize(1500, 800);
    auto* child = new QLabel("body");
    auto* shell = new AppContentShell(child, std::nullopt, QMargins(32, 10, 32, 10), &window);
    shell->setGeometry(window.rect());
    window.show();
    // The margins leave 1500 - 64 = 1436, which is capped at 1240 and centred: (1500 - 1240) / 2 =
    // 130 on the left.
    EXPECT_EQ(shell->childGeometryFor(QSize(1500, 800)), QRect(130, 10, 1240, 780));
    EXPECT_EQ(child->geometry(), QRect(130, 10, 1240, 780));

    window.resize(900, 800);  // tablet: unbounded
    EXPECT_EQ(shell->childGeometryFor(QSize(900, 800)), QRect(32, 10, 836, 780));
}

// Rows added to a shown page, and texts wrapped on a narrow window, make it
// taller: the scroll area hears of it through the shell and scrolls, instead
// of the rows being squeezed into the old height.
TEST(ResponsiveWidgets, ContentShellPassesOnItsChildsGrowth)
{
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    scroll.setWidget(new AppContentShell(body, 600));
    scroll.resize(420, 300);
    scroll.show();
    // Settles the empty page first, so that the rows below are added to a page already laid out.
    QCoreApplication::processEvents();
    // A long text wraps onto several lines at this width and gets them all.
    auto* text = new QLabel(QString("palabra ").repeated(60));
    text->setWordWrap(true);
    rows->addWidget(text);
    QList<QWidget*> added;
    for (int i = 0; i < 8; ++i) {
        auto* row = new QWidget;
        row->setFixedHeight(60);
        rows->addWidget(row);
        added << row;
    }
    // The eight rows alone take 480 px in a 300 px window, so the bar gets a range once the new
    // height arrives; that comes through posted layout events, hence the wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return scroll.verticalScrollBar()->maximum() > 0; }, 2000));
    for (QWidget* row : added)
        EXPECT_EQ(row->height(), 60);
    EXPECT_GE(body->height(), body->sizeHint().height());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST(ResponsiveWidgets, FormGridLaysOutRunsOfTwo)
{
    QWidget window;
    window.resize(1300, 900);  // desktop
    QList<QWidget*> fields;
    for (int i = 0; i < 3; ++i) {
        auto* f = new QWidget;
        f->setFixedHeight(40);
        fields << f;
    }
    auto* grid = new ResponsiveFormGrid(fields, 260, &window);
    window.show();
    // Each column gets (1000 - 16) / 2 = 492, so the second field starts at 508 and the third
    // drops to y = 40 + 16 = 56, which makes 96 in all. At 400 a column would have 192, under 260,
    // and the three fields stack.
    grid->setGeometry(0, 0, 1000, grid->heightForWidth(1000));
    EXPECT_EQ(fields[0]->geometry(), QRect(0, 0, 492, 40));
    EXPECT_EQ(fields[1]->geometry(), QRect(508, 0, 492, 40));
    EXPECT_EQ(fields[2]->geometry(), QRect(0, 56, 492, 40));
    EXPECT_EQ(grid->heightForWidth(1000), 96);
    EXPECT_EQ(grid->heightForWidth(400), 40 * 3 + 16 * 2);
}

TEST(ResponsiveWidgets, BuilderRebuildsWhenTheWindowChangesClass)
{
    QWidget window;
    window.resize(650, 600);
    QList<ResponsiveSize> built;
    auto* builder = new ResponsiveBuilder(
        [&built](QWidget*, const ResponsiveInfo& info) {
            built << info.size;
            return new QLabel(ResponsiveSizes::toString(info.size));
        },
        &window);
    window.show();
    window.resize(680, 600);  // still mobile
    window.resize(1100, 600);
    window.resize(1110, 600);
    // Four sizes but two classes, so two builds. The list is compared before any events are
    // processed: the builder has to react within the resize itself.
    EXPECT_EQ(built, (QList<ResponsiveSize>{ResponsiveSize::mobile, ResponsiveSize::desktopCompact}));
    EXPECT_EQ(builder->info().size, ResponsiveSize::desktopCompact);
    QCoreApplication::processEvents();
    ASSERT_NE(builder->content(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(builder->content())->text(), "ResponsiveSize.desktopCompact");
}

}  // namespace
