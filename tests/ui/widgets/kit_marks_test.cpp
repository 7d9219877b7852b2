// The small marks of the kit as drawn: glyphs in state chips and notices,
// the struck-through pin, the rise of an action button under the pointer and
// pictographs in colour.

#include "widgets_fixture.h"

#include "support/async_test.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/card_drag_list.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <map>
#include <optional>

namespace {

using KitMarks = WidgetFixture;

// The columns (inclusive range) where two renders of one widget differ.
std::optional<std::pair<int, int>> differingColumns(const QImage& a, const QImage& b)
{
    std::optional<std::pair<int, int>> span;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!span)
                    span = std::pair{x, x};
                span->first = std::min(span->first, x);
                span->second = std::max(span->second, x);
            }
    return span;
}

QImage grabbed(QWidget* w)
{
    QCoreApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A chip's glyph stands at the start of the reading direction, before its
// whole text, in both directions.
TEST_F(KitMarks, StateChipGlyphLeadsItsText)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        auto* chip = place(new StateChip(QStringLiteral("Rechazado"), StateChip::Tone::error));
        chip->setLayoutDirection(direction);
        const QSize plain = chip->sizeHint();
        chip->setIcon(AppIcon::closeCircle);
        EXPECT_GT(chip->sizeHint().width(), plain.width() + 12) << "room for the glyph";
        chip->setFixedSize(chip->sizeHint());
        const QImage full = grabbed(chip);
        chip->setText(QString(9, QLatin1Char(' ')));
        const QImage glyphOnly = grabbed(chip);
        chip->setIcon(std::nullopt);
        const QImage bare = grabbed(chip);

        const auto glyph = differingColumns(glyphOnly, bare);
        const auto text = differingColumns(full, glyphOnly);
        ASSERT_TRUE(glyph.has_value()) << "no glyph drawn";
        ASSERT_TRUE(text.has_value()) << "no text drawn";
        const int w = chip->width();
        if (direction == Qt::LeftToRight) {
            EXPECT_LE(glyph->first, 10);
            EXPECT_LT(glyph->second, text->first) << "the glyph overlaps the text";
            EXPECT_LT(text->second, w - 4) << "the text runs to the edge";
        } else {
            EXPECT_GE(glyph->second, w - 11);
            EXPECT_GT(glyph->first, text->second) << "the glyph overlaps the text";
            EXPECT_GT(text->first, 3) << "the text runs to the edge";
        }
        delete chip;
    }
}

// The struck-through pin is the pin with a stroke across it from corner to
// corner; the plain pin leaves those corners empty.
TEST(KitGlyphs, PinOffIsThePinStruckThrough)
{
    const QImage pin = AppIcons::pixmap(AppIcon::pin, 48, Qt::black, 1.0).toImage();
    const QImage off = AppIcons::pixmap(AppIcon::pinOff, 48, Qt::black, 1.0).toImage();
    const struct {
        QPoint at;
        bool onPin, onPinOff;
    } probes[] = {
        {{8, 7}, false, true},  // the stroke's start, above the pin's head
        {{41, 42}, false, true},  // its end, beside the pin's tip
        {{24, 4}, true, true},  // the head's top, away from the stroke
        {{24, 36}, true, true},  // the body above the tip
    };
    for (const auto& p : probes) {
        EXPECT_EQ(qAlpha(pin.pixel(p.at)) > 128, p.onPin) << p.at.x() << "," << p.at.y();
        EXPECT_EQ(qAlpha(off.pixel(p.at)) > 128, p.onPinOff) << p.at.x() << "," << p.at.y();
    }
    // The head's hole shows what the glyph lies on.
    EXPECT_LT(qAlpha(off.pixel(24, 18)), 128);
}

// The note's page, the folded map, the approval seal and the calendar with
// a plus, probed where each shows its shape: solid, a fainter fold or panel,
// cut-out lines of text or a check cut through, and empty around.
TEST(KitGlyphs, GlyphsShowTheirShapes)
{
    enum Look { empty, solid, faint, cut };
    const struct Case {
        AppIcon icon;
        QPoint at;
        Look look;
    } cases[] = {
        {AppIcon::document, {14, 10}, solid},  // the page's top, left of the fold
        {AppIcon::document, {43, 5}, empty},  // beyond the folded corner
        {AppIcon::document, {32, 12}, faint},  // the fold itself
        {AppIcon::document, {19, 24}, cut},  // the first line of text
        {AppIcon::document, {19, 27}, solid},  // between the lines
        {AppIcon::document, {5, 24}, empty},  // beside the page
        {AppIcon::map, {10, 24}, solid},  // the first panel
        {AppIcon::map, {24, 24}, faint},  // the middle panel
        {AppIcon::map, {38, 24}, solid},  // the last panel
        {AppIcon::map, {10, 4}, empty},  // above the first panel's slanted top
        {AppIcon::map, {24, 45}, empty},  // below the middle panel
        {AppIcon::sealCheck, {24, 9}, solid},  // the seal above the check
        {AppIcon::sealCheck, {24, 37}, solid},  // below the check
        {AppIcon::sealCheck, {21, 30}, empty},  // the check's corner, cut through
        {AppIcon::sealCheck, {32, 19}, empty},  // the check's long arm
        {AppIcon::sealCheck, {2, 2}, empty},  // beside the seal
        {AppIcon::calendarPlus, {6, 30}, solid},  // the calendar's start side
        {AppIcon::calendarPlus, {24, 19}, solid},  // the line under its header
        {AppIcon::calendarPlus, {36, 36}, solid},  // the plus
        {AppIcon::calendarPlus, {42, 42}, empty},  // the corner the plus takes
        {AppIcon::calendarPlus, {20, 30}, empty},  // inside the calendar
    };
    for (const Case& c : cases) {
        const QImage img = AppIcons::pixmap(c.icon, 48, Qt::black, 1.0).toImage();
        const QRgb px = img.pixel(c.at);
        SCOPED_TRACE(testing::Message() << int(c.icon) << " at " << c.at.x() << "," << c.at.y() << " alpha "
                                        << qAlpha(px) << " red " << qRed(px));
        switch (c.look) {
        case empty:
            EXPECT_LT(qAlpha(px), 40);
            break;
        case solid:
            EXPECT_GT(qAlpha(px), 220);
            EXPECT_LT(qRed(px), 40);
            break;
        case faint:
            EXPECT_GT(qAlpha(px), 60);
            EXPECT_LT(qAlpha(px), 200);
            break;
        case cut:
            EXPECT_GT(qAlpha(px), 220);
            EXPECT_GT(qRed(px), 200);
            break;
        }
    }
}

// The lifting button: its fill rises 2 px under the pointer and goes back
// when the pointer leaves; a disabled button never rises.
TEST_F(KitMarks, ActionButtonRisesUnderThePointer)
{
    auto* button = place(new BrandButton(BrandButton::Style::gradient));
    button->setGradient({QColor(0xDC2626), QColor(0xDC2626)});
    button->setText(QStringLiteral("Descargar PDF"));
    button->setFixedButtonHeight(50);
    button->setHoverLift(true);
    button->setFixedWidth(240);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->height(), 52);

    // The first row from the top that is the button's own red.
    const auto fillTop = [&] {
        const QImage img = grabbed(button);
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(img.width() / 2, y);
            if (c.alpha() > 200 && c.red() > 180 && c.green() < 90)
                return y;
        }
        return -1;
    };
    const auto settled = [&](qreal progress) {
        return testsupport::waitUntil([&] { return button->liftProgress() == progress; });
    };
    const int atRest = fillTop();
    ASSERT_GE(atRest, 2) << "no room above the button to rise into";

    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(settled(1.0));
    EXPECT_EQ(fillTop(), atRest - 2);

    QCoreApplication::sendEvent(button, &leave);
    ASSERT_TRUE(settled(0.0));
    EXPECT_EQ(fillTop(), atRest);

    button->setEnabled(false);
    QCoreApplication::sendEvent(button, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->liftProgress(), 0.0);
}

// The hover button's own marks: a 1-wide border in its colour, its own
// overlay under the pointer (deeper while pressed) instead of the faint
// white veil, and the glyph at the size it is given.
TEST_F(KitMarks, HoverButtonDrawsItsBorderOverlayAndGlyphSize)
{
    const QColor red(0xDC2626);
    const auto make = [&](const QColor& border, const QColor& hover) {
        auto* b = place(new BrandButton(BrandButton::Style::gradient));
        b->setGradient({red, red});
        b->setFixedButtonHeight(50);
        b->setFixedWidth(240);
        b->setBorderColor(border);
        b->setHoverColor(hover);
        return b;
    };
    const struct Case {
        QColor border, hover;
        bool blueEdge;
        bool greenUnderPointer;
    } cases[] = {
        {QColor(0x0000FF), QColor(0, 255, 0, 160), true, true},
        {QColor(), QColor(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border.isValid() ? "border and overlay" : "neither");
        BrandButton* b = make(c.border, c.hover);
        const QImage rest = grabbed(b);
        const QColor edge = rest.pixelColor(rest.width() / 2, 0);
        EXPECT_EQ(edge.blue() > edge.red(), c.blueEdge) << edge.name().toStdString();
        const QColor middle = rest.pixelColor(rest.width() / 2, rest.height() / 2);
        EXPECT_GT(middle.red(), 180) << "the fill itself is untouched inside";

        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QCoreApplication::sendEvent(b, &enter);
        const QColor hovered = grabbed(b).pixelColor(20, rest.height() / 2);
        EXPECT_EQ(hovered.green() > 120, c.greenUnderPointer) << hovered.name().toStdString();
        EXPECT_GT(hovered.green(), middle.green()) << "something shows under the pointer";
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        delete b;
    }

    // A glyph alone: drawn within the size asked, smaller at 20 than at 24.
    std::map<int, int> span;
    for (const int size : {20, 24}) {
        BrandButton* b = make(QColor(), QColor());
        b->setGlyphSize(size);
        const QImage bare = grabbed(b);
        b->setIconGlyph(AppIcon::closeCircle);
        const auto glyph = differingColumns(grabbed(b), bare);
        ASSERT_TRUE(glyph.has_value());
        span[size] = glyph->second - glyph->first + 1;
        EXPECT_LE(span[size], size);
        delete b;
    }
    EXPECT_LT(span[20], span[24]);
}

// A dragged card is drawn lifted: a little larger, its corners rounded off,
// over a soft shadow that falls below it, on a transparent ground.
TEST_F(KitMarks, DraggedCardIsDrawnLifted)
{
    auto* list = place(new CardDragList);
    list->resize(400, 300);
    auto* item = new QListWidgetItem(list);
    auto* card = new AppCard;
    card->setFill(QColor(0xDC2626));
    item->setSizeHint(QSize(300, 100));
    list->setItemWidget(item, card);
    QCoreApplication::processEvents();
    const QSize at = card->size();
    ASSERT_GT(at.width(), 100);

    for (const qreal progress : {0.0, 1.0}) {
        SCOPED_TRACE(progress);
        const QImage img = list->dragPicture(item, progress).toImage();
        const qreal dpr = img.devicePixelRatio();
        const int room = CardDragList::kShadowRoom;
        const qreal scale = 1 + CardDragList::kDragScale * progress;
        const int w = int(at.width() * scale), h = int(at.height() * scale);
        EXPECT_NEAR(img.width() / dpr, w + 2 * room, 1);
        EXPECT_NEAR(img.height() / dpr, h + 2 * room, 1);
        const auto px = [&](qreal x, qreal y) { return img.pixelColor(int(x * dpr), int(y * dpr)); };
        EXPECT_EQ(px(room + w / 2, room + h / 2).name(), QStringLiteral("#dc2626")) << "the card itself";
        // Outside the rounded corner: only a faint shadow, not the card.
        const QColor corner = px(room + 1, room + 1);
        EXPECT_LT(corner.alpha(), 100) << corner.name(QColor::HexArgb).toStdString();
        // Below the card: the shadow, darker and see-through.
        const QColor below = px(room + w / 2, room + h + 3);
        EXPECT_GT(below.alpha(), 10);
        EXPECT_LT(below.alpha(), 200);
        EXPECT_LT(below.red(), 60);
        // Far out at the top corner: nothing.
        EXPECT_EQ(px(0, 0).alpha(), 0);
    }
    const QSize rest = list->dragPicture(item, 0).size(), lifted = list->dragPicture(item, 1).size();
    EXPECT_GT(lifted.width(), rest.width()) << "the lifted card is larger";
}

// A card keeps its shadow cut from a smaller drawing; whatever its size,
// corner, colour and pixel ratio, it is the shadow drawn whole for that card.
TEST(KitCardShadow, AKeptShadowIsTheShadowDrawnWhole)
{
    struct Case {
        const char* name;
        QSize size;
        qreal radius;
        qreal dpr;
        QColor shadow;
    };
    const std::vector<Case> cases{
        {"wide card", QSize(1048, 268), 20, 1, QColor(0x26, 0x6D, 0x39, 0xD9)},
        {"the same, narrower", QSize(1034, 268), 20, 1, QColor(0x26, 0x6D, 0x39, 0xD9)},
        {"tall and narrow", QSize(90, 700), 20, 1, QColor(0, 0, 0, 10)},
        {"just the cut's size", QSize(59, 59), 20, 1, QColor(0, 0, 0, 220)},
        {"square corners", QSize(320, 180), 2, 1, QColor(0, 0, 0, 220)},
        {"half-pixel corners", QSize(321, 181), 12.5, 1, QColor(255, 0, 0, 220)},
        {"twice the pixels", QSize(400, 150), 20, 2, QColor(0, 0, 255, 220)},
        {"three times", QSize(130, 97), 8, 3, QColor(0, 0, 0, 220)},
        {"a fraction of a pixel more", QSize(400, 150), 20, 1.25, QColor(0, 0, 0, 220)},
        {"smaller than the cut", QSize(40, 30), 20, 1, QColor(0, 0, 0, 220)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppCard card;
        card.setShadow(c.shadow);
        card.setRadius(c.radius);
        card.setFixedSize(c.size);
        // Once made, and once more from what is kept.
        for (int round = 0; round < 2; ++round) {
            const QImage kept = card.shadowImage(c.dpr);
            const QImage whole = AppCard::drawnShadow(c.size, c.dpr, c.radius, c.shadow);
            ASSERT_EQ(kept.size(), whole.size());
            EXPECT_EQ(kept.devicePixelRatio(), whole.devicePixelRatio());
            EXPECT_TRUE(kept == whole) << "round " << round;
        }
    }
}

// A card's shadow falls below its body and shows through a see-through
// one; cards of other sizes, corners and shadow colours drawn one after the
// other each get a shadow of their own (shadows are kept once drawn).
TEST(KitCardShadow, EachCardHasItsOwnShadow)
{
    struct Case {
        const char* name;
        QColor fill;
        QList<QColor> gradient;
        qreal radius;
        QSize size;
        QColor shadow;
    };
    const QColor black(0, 0, 0, 220);
    const std::vector<Case> cases{
        {"plain", QColor(0xFFFFFF), {}, 20, QSize(320, 180), black},
        {"square corners", QColor(0x1E293B), {}, 2, QSize(320, 180), black},
        {"gradient", QColor(), {QColor(0x2563EB), QColor(0x7C3AED)}, 12, QSize(320, 180), black},
        {"small", QColor(0xFFFFFF), {}, 20, QSize(60, 44), black},
        {"red shadow", QColor(0xFFFFFF), {}, 20, QSize(320, 180), QColor(255, 0, 0, 220)},
        {"blue shadow", QColor(0xFFFFFF), {}, 20, QSize(320, 180), QColor(0, 0, 255, 220)},
    };
    const auto draw = [](const Case& c, int alpha, const QColor& shade) {
        AppCard card;
        card.setAttribute(Qt::WA_TranslucentBackground);
        card.setShadow(shade);
        card.setRadius(c.radius);
        QColor fill = c.fill;
        if (fill.isValid())
            fill.setAlpha(alpha);
        card.setFill(fill);
        QList<QColor> stops = c.gradient;
        for (QColor& stop : stops)
            stop.setAlpha(alpha);
        card.setGradient(stops);
        card.setFixedSize(c.size);
        return card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = draw(c, 255, c.shadow);
        ASSERT_EQ(img.size(), c.size);
        // Below the body: the shadow, in its colour.
        const QColor below = img.pixelColor(img.width() / 2, img.height() - 5);
        EXPECT_GT(below.alpha(), 10);
        if (c.shadow.red() > 0) {
            EXPECT_GT(below.red(), below.blue());
        }
        if (c.shadow.blue() > 0) {
            EXPECT_GT(below.blue(), below.red());
        }
        // Outside the rounded bottom corner: nothing, whatever size came before.
        EXPECT_LT(img.pixelColor(img.width() - 1, img.height() - 1).alpha(), 10);
        // Through a body at half opacity the shadow darkens the middle.
        const QImage seeThrough = draw(c, 128, c.shadow);
        const QImage unshaded = draw(c, 128, QColor(0, 0, 0, 0));
        const QPoint middle(img.width() / 2, img.height() / 2);
        EXPECT_LT(seeThrough.pixelColor(middle).lightness(), unshaded.pixelColor(middle).lightness());
    }
}

// A card told the page it lies on keeps its background once drawn and
// copies it: whatever its look, size and page colour, and whichever area of
// it is painted, the pixels are those of the same card drawn from scratch.
// One card goes through the looks in turn, so a look kept for another would
// show.
TEST(KitCardShadow, ACardKeptOverItsPageIsTheCardDrawn)
{
    struct Look {
        const char* name;
        QColor page;
        QSize size;
        qreal radius = 20;
        QColor fill = QColor(0xFFFFFF);
        QList<QColor> gradient;
        QColor border;
        qreal borderWidth = 1;
        QColor shadow;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    const QColor accent(0x25, 0x63, 0xEB);
    const auto alpha = [](QColor c, float a) {
        c.setAlphaF(a);
        return c;
    };
    const QColor page(0xF5, 0xF6, 0xF8);
    const QList<QColor> tint{alpha(accent, 0.1f), alpha(accent, 0.05f)};
    const std::vector<Look> looks{
        {"plain with a border and a shadow",
         page,
         QSize(420, 196),
         20,
         QColor(0xFFFFFF),
         {},
         QColor(0xE5E7EB),
         1,
         QColor(0, 0, 0, 10)},
        {"another border colour",
         page,
         QSize(420, 196),
         20,
         QColor(0xFFFFFF),
         {},
         QColor(0xD1D5DB),
         1,
         QColor(0, 0, 0, 10)},
        {"a tinted gradient with a wider see-through border", page, QSize(420, 196), 20, QColor(0xFFFFFF), tint,
         alpha(accent, 0.3f), 1.5, alpha(accent, 0.15f)},
        {"the same, right to left", page, QSize(420, 196), 20, QColor(0xFFFFFF), tint, alpha(accent, 0.3f), 1.5,
         alpha(accent, 0.15f), Qt::RightToLeft},
        {"another tint",
         page,
         QSize(420, 196),
         20,
         QColor(0xFFFFFF),
         {alpha(QColor(0xDC2626), 0.1f), alpha(QColor(0xDC2626), 0.05f)},
         alpha(accent, 0.3f),
         1.5,
         alpha(accent, 0.15f),
         Qt::RightToLeft},
        {"another shadow", page, QSize(420, 196), 20, QColor(0xFFFFFF), tint, alpha(accent, 0.3f), 1.5,
         alpha(QColor(0xDC2626), 0.15f)},
        {"a dark page", QColor(0x12, 0x12, 0x14), QSize(420, 196), 20, QColor(0x1C1C1E), tint, alpha(accent, 0.3f), 1.5,
         QColor()},
        {"the same on a black page", QColor(0, 0, 0), QSize(420, 196), 20, QColor(0x1C1C1E), tint, alpha(accent, 0.3f),
         1.5, QColor()},
        {"taller", QColor(0x12, 0x12, 0x14), QSize(420, 268), 20, QColor(0x1C1C1E), tint, alpha(accent, 0.3f), 1.5,
         QColor()},
        {"smaller corners", QColor(0x12, 0x12, 0x14), QSize(420, 268), 12, QColor(0x1C1C1E), tint, alpha(accent, 0.3f),
         1.5, QColor()},
        {"a see-through fill", page, QSize(420, 268), 12, alpha(accent, 0.4f), {}, QColor(), 1, QColor(0, 0, 0, 40)},
    };
    // Two pages, the card at a few pixels from their corner: the first
    // card knows its page, the other is drawn from scratch.
    QWidget kept;
    QWidget drawn;
    AppCard* keptCard = new AppCard(&kept);
    AppCard* drawnCard = new AppCard(&drawn);
    keptCard->setBackdrop(&kept);
    for (QWidget* w : {&kept, &drawn}) {
        w->setAutoFillBackground(true);
        w->resize(440, 290);
    }
    // An area of the page painted where it lies on the page.
    const auto render = [](QWidget& w, QImage::Format format, const QRect& area) {
        QImage image(w.size(), format);
        image.fill(QColor(0x80, 0x40, 0x20));
        w.render(&image, area.topLeft(), QRegion(area));
        return image;
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        for (QWidget* w : {&kept, &drawn}) {
            QPalette pal = w->palette();
            pal.setColor(w->backgroundRole(), look.page);
            w->setPalette(pal);
        }
        for (AppCard* card : {keptCard, drawnCard}) {
            card->setGeometry(QRect(QPoint(7, 5), look.size));
            card->setRadius(look.radius);
            card->setFill(look.fill);
            card->setGradient(look.gradient);
            card->setBorder(look.border, look.borderWidth);
            card->setShadow(look.shadow);
            card->setLayoutDirection(look.direction);
        }
        const QRect whole(QPoint(0, 0), kept.size());
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            const QImage card = render(drawn, format, whole);
            // The whole card, then a band across it and a corner of its foot
            // alone: each is that area of the whole card. (A gradient drawn
            // from scratch inside a small area starts its steps at the area's
            // edge, a level off here and there; a kept card is the same
            // whatever area of it is painted.)
            for (const QRect area : {whole, QRect(0, 60, 440, 40), QRect(100, 150, 200, 140)}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << int(format) << ", area at " << area.x() << "," << area.y());
                // Drawn and kept, then copied from what was kept.
                for (int round = 0; round < 2; ++round)
                    EXPECT_TRUE(render(kept, format, area).copy(area) == card.copy(area)) << "round " << round;
            }
        }
    }
}

// A card whose page is gone draws itself as any card does.
TEST(KitCardShadow, ACardWhosePageIsGoneIsDrawnAsAnyCard)
{
    QWidget page;
    auto* gone = new QWidget;
    AppCard* card = new AppCard(&page);
    AppCard* plain = new AppCard;
    card->setBackdrop(gone);
    delete gone;
    page.setAutoFillBackground(true);
    page.resize(300, 200);
    for (AppCard* c : {card, plain}) {
        c->setGeometry(10, 10, 260, 160);
        c->setShadow(QColor(0, 0, 0, 40));
    }
    QImage drawn(page.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(page.palette().color(page.backgroundRole()));
    plain->render(&drawn, QPoint(10, 10));
    EXPECT_TRUE(page.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == drawn);
    delete plain;
}

// The warning notice: its glyph at the start of the reading direction,
// beside the text, and its text readable on its fill whatever the fill.
TEST_F(KitMarks, NoticeGlyphStandsAtTheStartAndTheTextReads)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        qApp->setLayoutDirection(direction);
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        SnackBar* bar = SnackBarService::show(page, QStringLiteral("Tienes 2 registros pendientes"), QColor(0xF59E0B),
                                              std::chrono::seconds(30), true);
        ASSERT_NE(bar, nullptr);
        bar->setIcon(AppIcon::info);
        bar->setCornerRadius(12);
        const QImage full = grabbed(bar);
        bar->setText(QString(29, QLatin1Char(' ')));
        const QImage glyphOnly = grabbed(bar);
        bar->setIcon(std::nullopt);
        const QImage bare = grabbed(bar);
        const auto glyph = differingColumns(glyphOnly, bare);
        const auto text = differingColumns(full, glyphOnly);
        ASSERT_TRUE(glyph.has_value()) << "no glyph drawn";
        ASSERT_TRUE(text.has_value()) << "no text drawn";
        if (direction == Qt::LeftToRight) {
            EXPECT_LT(glyph->second, text->first) << "the glyph is not before the text";
            EXPECT_LT(glyph->first, 24);
        } else {
            EXPECT_GT(glyph->first, text->second) << "the glyph is not before the text";
            EXPECT_GT(glyph->second, bar->width() - 24);
        }
        // Rounded by 12: a corner square of 12 leaves about a fifth of its
        // pixels outside the fill (the default 8 leaves less than half that).
        int outside = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                outside += qAlpha(full.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GE(outside, 25);
        bar->dismiss();
    }
    for (const QColor fill : {QColor(0xF59E0B), QColor(0x22C55E), QColor(0xEF4444), QColor(0x6D39D9)}) {
        SnackBar* bar = SnackBarService::show(page, QStringLiteral("Aviso"), fill);
        ASSERT_NE(bar, nullptr);
        EXPECT_GE(AppTheme::contrastRatio(bar->textColor(), bar->fill()), AppTheme::kMinTextContrast)
            << fill.name().toStdString();
        bar->dismiss();
    }
}

// Pictographs in a text are drawn in colour when a colour emoji face is
// installed, not in the first monochrome face that has them.
TEST_F(KitMarks, PictographsAreDrawnInColour)
{
    if (AppTheme::colorEmojiFamily().isEmpty())
        GTEST_SKIP() << "no colour emoji face installed";
    // The program's fonts, as it sets them at start, whichever test ran
    // before this one.
    scope.applyToApplication();
    EXPECT_TRUE(qApp->font().families().contains(AppTheme::colorEmojiFamily()));
    for (const char* emoji : {"🟢", "🔴", "📍", "✅"}) {
        auto* label = place(new QLabel(QString::fromUtf8(emoji)));
        QFont f = label->font();
        f.setPixelSize(32);
        label->setFont(f);
        label->adjustSize();
        const QImage img = grabbed(label);
        int coloured = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.hsvSaturationF() > 0.5f && c.valueF() > 0.4f)
                    ++coloured;
            }
        EXPECT_GT(coloured, 40) << emoji << " is not in colour";
        delete label;
    }
}

}  // namespace
