#include "widgets_fixture.h"

#include "async/report_failures.h"
#include "support/async_test.h"
#include "support/theme_blend.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_menu.h"
#include "widgets/app_text_field.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/brand_button.h"
#include "widgets/busy_overlay.h"
#include "widgets/card_motion.h"
#include "widgets/color_picker.h"
#include "widgets/confirm_dialog.h"
#include "widgets/cross_fade.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/layout/scroll_row.h"
#include "widgets/month_calendar.h"
#include "widgets/page_strip.h"
#include "widgets/segmented_control.h"
#include "widgets/toggle_card.h"
#include "widgets/toggle_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <functional>

namespace {

using KitWidgets = WidgetFixture;

// Coroutines with arguments rather than lambda captures: a capturing lambda
// coroutine outlives its closure.
QCoro::Task<> askInto(QWidget* context, ConfirmDialog::Options options, bool* answer, bool* done)
{
    *answer = co_await ConfirmDialog::ask(context, options);
    *done = true;
}

QCoro::Task<> pickInto(QWidget* context, QDate initial, std::optional<QDate>* picked, bool* done)
{
    *picked = co_await AppDatePicker::pickDate(context, initial);
    *done = true;
}

TEST(KitThemes, LightAndDarkThemesHoldTheirColours)
{
    struct Case {
        const char* what;
        QColor light, dark;
        QRgb wantLight, wantDark;
    };
    const AppThemeData l = AppTheme::_buildLightTheme();
    const AppThemeData d = AppTheme::_buildDarkTheme();
    const Case cases[] = {
        {"primary", l.primary, d.primary, 0xFF6D39D9, 0xFF0A84FF},
        {"secondary", l.secondary, d.secondary, 0xFF22C55E, 0xFF30D158},
        {"error", l.error, d.error, 0xFFEF4444, 0xFFFF453A},
        {"on error", l.onError, d.onError, 0xFFFFFFFF, 0xFF000000},
        {"surface", l.surface, d.surface, 0xFFFFFFFF, 0xFF1C1C1E},
        {"background", l.background, d.background, 0xFFFFFFFF, 0xFF121212},
        {"page", l.pageBackground, d.pageBackground, 0xFFF5F5F7, 0xFF0D0D0F},
        {"app bar icons", l.appBarIcon, d.appBarIcon, 0xFF6D39D9, 0xFF0A84FF},
        {"card", l.card, d.card, 0xFFFFFFFF, 0xFF1C1C1E},
        {"field fill", l.inputFill, d.inputFill, 0xFFF5F5F7, 0xFF2C2C2E},
        {"focused border", l.inputFocusedBorder, d.inputFocusedBorder, 0xFF6D39D9, 0xFF0A84FF},
        {"nav bar", l.navBar, d.navBar, 0xFFFFFFFF, 0xFF1C1C1E},
        {"nav unselected", l.navUnselected, d.navUnselected, 0xFF8E8E93, 0xFF8E8E93},
        {"cupertino", l.cupertinoPrimary, d.cupertinoPrimary, 0xFF007AFF, 0xFF0A84FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.light.rgba(), c.wantLight);
        EXPECT_EQ(c.dark.rgba(), c.wantDark);
    }
    // The resting border is faint: grey at 15 % in light, white at 8 % in dark.
    EXPECT_EQ(l.inputBorder.rgb(), QColor(0x9E, 0x9E, 0x9E).rgb());
    EXPECT_NEAR(l.inputBorder.alphaF(), 0.15, 0.01);
    EXPECT_NEAR(d.inputBorder.alphaF(), 0.08, 0.01);
    EXPECT_EQ(d.divider.rgba(), 0xFF2C2C2Eu);
}

// The application paints the page background of the theme, and a raised
// button the primary colour, while a flat button keeps no fill.
TEST_F(KitWidgets, StandardControlsFollowTheThemeAndFlatButtonsStayFlat)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        const AppThemeData t = AppTheme::forBrightness(dark);
        ASSERT_TRUE(testsupport::waitForThemeBlend(t.pageBackground));
        auto* raised = place(new QPushButton(QStringLiteral("Actualizar")));
        auto* flat = new QPushButton(QStringLiteral("Más tarde"));
        flat->setFlat(true);
        place(flat);
        QCoreApplication::processEvents();
        // Share of the button's pixels in the primary colour (deepened where
        // its white label would not read on it): nearly all for the raised
        // one, only the glyphs of the label for the flat one.
        const QColor fill = AppTheme::readableFill(t.primary).fill;
        auto primaryShare = [&](QWidget* w) {
            const QImage img = w->grab().toImage();
            int hits = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    hits += img.pixelColor(x, y).rgb() == fill.rgb();
            return double(hits) / (img.width() * img.height());
        };
        EXPECT_GT(primaryShare(raised), 0.6);
        EXPECT_LT(primaryShare(flat), 0.2);
        delete raised;
        delete flat;
    }
}

TEST_F(KitWidgets, AppBarBackClosesTheScreenAndMirrors)
{
    auto* screen = new QWidget;
    auto* bar = new AppBar(QStringLiteral("Título"), screen);
    bar->setBackVisible(true);
    auto result = navigator->push(screen);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->backButton()->accessibleName(), QStringLiteral("Volver"));
    EXPECT_EQ(bar->titleLabel()->font().pixelSize(), 28);
    EXPECT_TRUE(bar->titleLabel()->font().bold());
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant());
    EXPECT_EQ(navigator->topPage(), page);

    // The arrow points to the start edge: left in Spanish, right in Arabic.
    AppIconButton ltr(AppIcon::arrowBack, QStringLiteral("Volver"));
    AppIconButton rtl(AppIcon::arrowBack, QStringLiteral("Volver"));
    rtl.setLayoutDirection(Qt::RightToLeft);
    // Ink of each half: the arrow head makes its side heavier.
    auto halves = [](QWidget& w) {
        QImage img(w.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        w.render(&img, {}, {}, QWidget::DrawChildren);
        double left = 0, right = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                (x < img.width() / 2 ? left : right) += img.pixelColor(x, y).alphaF();
        return std::pair{left, right};
    };
    const auto [ll, lr] = halves(ltr);
    const auto [rl, rr] = halves(rtl);
    EXPECT_GT(ll, lr);
    EXPECT_GT(rr, rl);
}

TEST_F(KitWidgets, SegmentedControlKeysMirrorInRightToLeft)
{
    auto* control = place(new SegmentedControl({QStringLiteral("Trabajador"), QStringLiteral("Administrador")}));
    control->resize(400, 48);
    QSignalSpy changed(control, &SegmentedControl::currentChanged);
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(control->currentIndex(), 1);
    control->setLayoutDirection(Qt::RightToLeft);
    QTest::keyClick(control, Qt::Key_Right);
    EXPECT_EQ(control->currentIndex(), 0);
    EXPECT_EQ(changed.count(), 2);
    // In right to left the first segment is the one on the right.
    EXPECT_GT(control->segmentRect(0).left(), control->segmentRect(1).left());
    EXPECT_FALSE(control->accessibleName().isEmpty());
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
}

// The switch shows its state by where the thumb sits: the end side when on,
// which is the left in right to left; a click anywhere on it flips it.
TEST_F(KitWidgets, SwitchThumbSitsOnTheEndSideWhenOn)
{
    auto* toggle = place(new ToggleSwitch);
    toggle->resize(toggle->sizeHint());
    toggle->setAccent(QColor::fromRgba(0xFF6D39D9));
    struct Case {
        bool on;
        Qt::LayoutDirection direction;
        bool thumbOnRight;
    } cases[] = {{false, Qt::LeftToRight, false},
                 {true, Qt::LeftToRight, true},
                 {false, Qt::RightToLeft, true},
                 {true, Qt::RightToLeft, false}};
    for (const Case& c : cases) {
        toggle->setLayoutDirection(c.direction);
        toggle->setChecked(c.on);
        const QImage image = toggle->grab().toImage();
        const int y = image.height() / 2;
        const QColor left = image.pixelColor(image.width() / 4, y);
        const QColor right = image.pixelColor(image.width() * 3 / 4, y);
        const QColor thumb = c.thumbOnRight ? right : left;
        const QColor track = c.thumbOnRight ? left : right;
        EXPECT_EQ(thumb, QColor(Qt::white)) << c.on << " " << int(c.direction);
        EXPECT_NE(track, QColor(Qt::white)) << c.on << " " << int(c.direction);
    }
    toggle->setLayoutDirection(Qt::LeftToRight);
    toggle->setChecked(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(2, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked());
}

// An item menu's rows are 48 high and draw their glyphs at 18 px, under the
// theme's style sheet and in either direction (a plain menu draws 16).
TEST_F(KitWidgets, ItemMenuRowsAre48HighWith18PxGlyphs)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        qApp->setLayoutDirection(direction);
        AppMenu menu(&host);
        QPixmap solid(40, 40);
        solid.fill(Qt::red);
        QAction* first = menu.addAction(QIcon(solid), QStringLiteral("Aprobar"));
        menu.addAction(QIcon(solid), QStringLiteral("Rechazar"));
        menu.ensurePolished();
        menu.adjustSize();
        const QRect row = menu.actionGeometry(first);
        EXPECT_EQ(row.height(), AppMenu::kRowHeight) << direction;
        const QImage image = menu.grab().toImage();
        QRect glyph;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(Qt::red))
                    glyph |= QRect(x, y, 1, 1);
        EXPECT_EQ(glyph.size(), QSize(AppMenu::kGlyphSize, AppMenu::kGlyphSize)) << direction;
    }
}

// A brand button's glyph leads its label: on the left in left to right, on
// the right in right to left, with the gap between them either way, busy or
// not.
TEST_F(KitWidgets, BrandButtonGlyphLeadsItsLabelInEitherDirection)
{
    auto* button = place(new BrandButton(BrandButton::Style::gradient));
    button->setGradient({Qt::black, Qt::black});
    button->setForeground(Qt::red);
    button->setIconGlyph(AppIcon::stopSquare);
    button->setText(QStringLiteral("MMMMMM"));
    button->setFixedButtonHeight(48);
    button->resize(360, 48);
    // Runs of columns holding label-coloured pixels, split where at least
    // six columns hold none.
    const auto runs = [](const QImage& image) {
        QList<QPair<int, int>> out;
        int blank = 99;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = 0; y < image.height() && !ink; ++y) {
                const QColor c = image.pixelColor(x, y);
                ink = c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
            if (ink) {
                if (blank >= 6)
                    out.append({x, x});
                out.last().second = x;
                blank = 0;
            } else {
                ++blank;
            }
        }
        return out;
    };
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        button->setLayoutDirection(direction);
        const QList<QPair<int, int>> found = runs(button->grab().toImage());
        ASSERT_EQ(found.size(), 2) << int(direction) << ": a glyph and a label apart";
        const QPair<int, int> glyph = direction == Qt::LeftToRight ? found.first() : found.last();
        const QPair<int, int> label = direction == Qt::LeftToRight ? found.last() : found.first();
        EXPECT_LE(glyph.second - glyph.first, 24) << int(direction) << ": the glyph leads";
        EXPECT_GT(label.second - label.first, 40) << int(direction);
    }
    button->setLayoutDirection(Qt::LeftToRight);
}

// The whole toggle card is its button: a click on its subtitle or on its
// chevron, Space or Enter each flip it, and the chevron follows; it takes the
// keyboard focus and carries its title as its name.
TEST_F(KitWidgets, ToggleCardFlipsFromAnywhereOnItAndFromTheKeyboard)
{
    auto* card = place(new ToggleCard(AppIcon::calendar));
    card->setTitle(QStringLiteral("Mostrar calendario"));
    card->setSubtitle(QStringLiteral("Toca para ver los días con registros"));
    card->resize(360, card->sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Mostrar calendario"));
    EXPECT_EQ(card->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(card->isOpen());
    EXPECT_EQ(card->chevron(), AppIcon::chevronDown);
    QLabel* subtitle = nullptr;
    for (auto* label : card->findChildren<QLabel*>())
        if (label->text() == card->subtitle())
            subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    const QPoint onSubtitle = subtitle->geometry().center();
    const QPoint onChevron(card->width() - 24, card->height() / 2);
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(card, Qt::LeftButton, {}, onSubtitle); },
        [&] { QTest::mouseClick(card, Qt::LeftButton, {}, onChevron); },
        [&] { QTest::keyClick(card, Qt::Key_Space); },
        [&] { QTest::keyClick(card, Qt::Key_Return); },
        [&] { QTest::keyClick(card, Qt::Key_Enter, Qt::KeypadModifier); },
    };
    card->setFocus(Qt::TabFocusReason);
    bool open = false;
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        ways[i]();
        open = !open;
        EXPECT_EQ(card->isOpen(), open);
        EXPECT_EQ(card->chevron(), open ? AppIcon::chevronUp : AppIcon::chevronDown);
    }
}

// The card's wrapping subtitle answers a width asked before with the height
// of its present text and type, not of what it held when first asked: a new
// text, a larger type or a margin of its own, each at the same widths.
TEST_F(KitWidgets, ToggleCardSubtitleHeightFollowsItsTextAndType)
{
    auto* card = place(new ToggleCard(AppIcon::calendar));
    card->setTitle(QStringLiteral("Mostrar calendario"));
    card->setSubtitle(QStringLiteral("Toca"));
    QLabel* subtitle = nullptr;
    for (auto* label : card->findChildren<QLabel*>())
        if (label->text() == card->subtitle())
            subtitle = label;
    ASSERT_NE(subtitle, nullptr);
    ASSERT_TRUE(subtitle->wordWrap());
    // What a label of the same text, type and margins answers, asked afresh.
    const auto fresh = [&](int width) {
        QLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setWordWrap(true);
        label.setFont(subtitle->font());
        label.setContentsMargins(subtitle->contentsMargins());
        label.setText(subtitle->text());
        return label.heightForWidth(width);
    };
    const int widths[] = {120, 300, 120, 900};
    const std::function<void()> changes[] = {
        [&] { card->setSubtitle(QStringLiteral("Toca para ver los días con registros de cada mes del año")); },
        [&] {
            QFont f = subtitle->font();
            f.setPixelSize(f.pixelSize() * 2);
            subtitle->setFont(f);
        },
        [&] { subtitle->setContentsMargins(0, 6, 0, 6); },
        [&] { card->setSubtitle(QStringLiteral("Toca")); },
    };
    for (const int w : widths)
        EXPECT_EQ(subtitle->heightForWidth(w), fresh(w)) << w;
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const int before = subtitle->heightForWidth(120);
        changes[i]();
        for (const int w : widths)
            EXPECT_EQ(subtitle->heightForWidth(w), fresh(w)) << w;
        EXPECT_NE(subtitle->heightForWidth(120), before);
    }
}

// A row wider than its place scrolls without a bar: a control that takes
// the focus by Tab is brought wholly into view, from either reading end,
// and a wheel moves the row along.
TEST_F(KitWidgets, ScrollRowShowsTheFocusedControlInEitherDirection)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(int(direction));
        auto* row = place(new ScrollRow);
        row->setLayoutDirection(direction);
        QList<QPushButton*> buttons;
        for (int i = 0; i < 8; ++i) {
            buttons << new QPushButton(QStringLiteral("Opción %1").arg(i), row->widget());
            buttons.last()->setMinimumWidth(90);
            row->row()->addWidget(buttons.last());
        }
        row->setFixedWidth(240);
        QCoreApplication::processEvents();
        EXPECT_EQ(row->height(), row->widget()->sizeHint().height()) << "as tall as its row";
        EXPECT_FALSE(row->horizontalScrollBar()->isVisible());
        ASSERT_GT(row->horizontalScrollBar()->maximum(), 0);
        const auto inView = [&](QPushButton* b) {
            const QRect r(b->mapTo(row->viewport(), QPoint(0, 0)), b->size());
            return row->viewport()->rect().contains(r);
        };
        EXPECT_TRUE(inView(buttons.first())) << "the row starts at its reading start";
        EXPECT_FALSE(inView(buttons.last()));
        buttons.first()->setFocus(Qt::TabFocusReason);
        for (int i = 1; i < buttons.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), buttons[i]);
            EXPECT_TRUE(inView(buttons[i])) << i;
        }
        // Back to the start by the wheel.
        for (int i = 0; i < 20; ++i) {
            QWheelEvent wheel(QPointF(20, 10), row->viewport()->mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(row->viewport(), &wheel);
        }
        EXPECT_TRUE(inView(buttons.first()));
        delete row;
    }
}

// A centred flow puts each line in the middle of the width, with the item
// gap inside a line and the line gap between lines, in either direction.
TEST_F(KitWidgets, CentredFlowCentresEachLine)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(int(direction));
        auto* box = place(new QWidget);
        box->setLayoutDirection(direction);
        auto* flow = new FlowLayout(box, 12);
        flow->setLineGap(8);
        flow->setCentred(true);
        QList<QWidget*> items;
        for (const int width : {100, 80, 120, 60}) {
            auto* w = new QWidget(box);
            w->setFixedSize(width, 20);
            flow->addWidget(w);
            items << w;
        }
        box->setFixedWidth(300);
        QCoreApplication::processEvents();
        // 100 + 12 + 80 fit in 300 and the 120 does not; 120 + 12 + 60 next.
        const QRect first = items[0]->geometry().united(items[1]->geometry());
        const QRect second = items[2]->geometry().united(items[3]->geometry());
        EXPECT_EQ(items[0]->y(), items[1]->y());
        EXPECT_EQ(items[2]->y(), items[0]->y() + 20 + 8);
        EXPECT_EQ(first.width(), 192);
        EXPECT_EQ(second.width(), 192);
        EXPECT_NEAR(first.left(), 300 - 1 - first.right(), 1);
        EXPECT_NEAR(second.left(), 300 - 1 - second.right(), 1);
        // Reading order from the reading start.
        EXPECT_EQ(items[0]->x() < items[1]->x(), direction == Qt::LeftToRight);
        delete box;
    }
}

TEST_F(KitWidgets, PageStripHidesPagesOutOfViewAndFollowsItsControl)
{
    auto* strip = place(new PageStrip);
    strip->setMinimumSize(400, 300);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    strip->addPage(first);
    strip->addPage(second);
    auto* control = place(new SegmentedControl({QStringLiteral("A"), QStringLiteral("B")}));
    strip->link(control);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    control->setCurrentIndex(1);
    QTRY_VERIFY(strip->isSettled());
    EXPECT_EQ(strip->currentIndex(), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_DOUBLE_EQ(control->position(), 1.0);
    // Tab from the page never lands in the page out of view.
    second->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6; ++i) {
        QWidget* w = QApplication::focusWidget();
        if (w)
            w->nextInFocusChain()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(QApplication::focusWidget(), first);
    }
}

// The entrance scales a card up from nothing with an overshoot and lasts
// 100 ms longer per position; the hover lift draws the card 6 higher and
// 1.2 % larger (with the veil where one is set) and goes back on leaving.
TEST(KitCardMotion, EntranceAndHoverLift)
{
    EXPECT_EQ(CardMotion::entranceDuration(0), 400);
    EXPECT_EQ(CardMotion::entranceDuration(9), 1300);

    QWidget parent;
    parent.resize(200, 200);
    parent.setAutoFillBackground(true);
    QPalette white = parent.palette();
    white.setColor(QPalette::Window, Qt::white);
    parent.setPalette(white);
    auto* card = new QWidget(&parent);
    card->setGeometry(40, 60, 120, 80);
    card->setAutoFillBackground(true);
    QPalette red = card->palette();
    red.setColor(QPalette::Window, Qt::red);
    card->setPalette(red);
    parent.show();

    CardMotion* motion = CardMotion::of(card);
    EXPECT_EQ(CardMotion::of(card), motion) << "one per card";
    motion->playEntrance(0);
    EXPECT_LT(motion->scale(), 0.05);
    // The curve is read along the entrance's own time, step by step: a busy
    // machine skips frames and could skip the whole overshoot.
    QVariantAnimation* entrance = nullptr;
    for (auto* animation : motion->findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            entrance = animation;
    ASSERT_NE(entrance, nullptr);
    qreal highest = 0;
    for (int ms = 0; ms < entrance->duration(); ms += 5) {
        entrance->setCurrentTime(ms);
        highest = std::max(highest, motion->scale());
    }
    EXPECT_GT(highest, 1.02) << "the ease-out-back curve overshoots";
    // Whether the card's animations have all come to their end.
    const auto still = [&] {
        for (auto* animation : motion->findChildren<QVariantAnimation*>())
            if (animation->state() == QAbstractAnimation::Running)
                return false;
        return true;
    };
    ASSERT_TRUE(testsupport::waitUntil(still));
    EXPECT_FALSE(motion->entranceRunning());
    EXPECT_DOUBLE_EQ(motion->scale(), 1.0);

    // Hover does nothing until the lift is enabled.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_FALSE(motion->hovered());
    QCoreApplication::sendEvent(card, &leave);

    auto pixelAboveCard = [&] { return parent.grab().toImage().pixelColor(100, 57); };
    EXPECT_EQ(pixelAboveCard(), QColor(Qt::white));
    motion->setHoverLift(true, QColor(Qt::black), 24);
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(motion->hovered());
    ASSERT_TRUE(testsupport::waitUntil(still));
    EXPECT_DOUBLE_EQ(motion->lift(), 6.0);
    EXPECT_DOUBLE_EQ(motion->scale(), CardMotion::kHoverScale);
    EXPECT_DOUBLE_EQ(motion->veilOpacity(), 0.12);
    const QColor lifted = pixelAboveCard();
    EXPECT_GT(lifted.red(), 150);
    EXPECT_LT(lifted.green(), 100) << "the card is drawn over the strip above it";
    // Taps still reach the card where it lies.
    EXPECT_EQ(parent.childAt(100, 100), card);

    QCoreApplication::sendEvent(card, &leave);
    ASSERT_TRUE(testsupport::waitUntil(still));
    EXPECT_DOUBLE_EQ(motion->lift(), 0.0);
    EXPECT_DOUBLE_EQ(motion->scale(), 1.0);
    EXPECT_EQ(pixelAboveCard(), QColor(Qt::white));
}

// A cross-fade lays the old look over the widget and fades it away: the
// new look is what shows at the end, taps reach the widget all along, and
// switched off it draws nothing.
TEST(KitCrossFade, OldLookFadesOverTheNewOneWithoutTakingTaps)
{
    QWidget box;
    box.resize(120, 60);
    box.setAutoFillBackground(true);
    const auto paint = [&](Qt::GlobalColor c) {
        QPalette pal = box.palette();
        pal.setColor(QPalette::Window, c);
        box.setPalette(pal);
    };
    paint(Qt::red);
    auto* button = new QPushButton(QStringLiteral("x"), &box);
    button->setGeometry(10, 10, 40, 30);
    box.show();
    QCoreApplication::processEvents();

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        CrossFade::setEnabled(on);
        paint(Qt::red);
        CrossFade::play(&box, 150);
        paint(Qt::blue);
        EXPECT_EQ(CrossFade::running(&box), on);
        const QColor early = box.grab().toImage().pixelColor(100, 50);
        EXPECT_EQ(early.red() > 200, on) << "the old look lies over the new one while the fade starts";
        EXPECT_EQ(box.childAt(20, 20), button) << "taps reach the widget under the fade";
        ASSERT_TRUE(testsupport::waitUntil([&] { return !CrossFade::running(&box); }));
        EXPECT_EQ(box.grab().toImage().pixelColor(100, 50), QColor(Qt::blue));
        EXPECT_EQ(box.findChildren<QPushButton*>().size(), 1);
    }
    CrossFade::setEnabled(true);
}

TEST_F(KitWidgets, BottomNavigationDrivesThePages)
{
    auto* strip = place(new PageStrip);
    strip->setMinimumSize(400, 200);
    strip->addPage(new QLabel("uno"));
    strip->addPage(new QLabel("dos"));
    auto* bar = place(new BottomNavigationBar);
    bar->addItem(AppIcon::home, QStringLiteral("Inicio"));
    bar->addItem(AppIcon::settings, QStringLiteral("Ajustes"));
    strip->link(bar);
    EXPECT_EQ(bar->item(1)->accessibleName(), QStringLiteral("Ajustes"));
    QTest::mouseClick(bar->item(1), Qt::LeftButton);
    EXPECT_EQ(strip->currentIndex(), 1);
    // A change of mind mid-slide leaves bar and strip agreeing.
    strip->setCurrentIndex(0, false);
    EXPECT_EQ(bar->currentIndex(), 0);
}

TEST_F(KitWidgets, TextFieldShowsAndClearsItsError)
{
    auto* field = place(new AppTextField(QStringLiteral("Nombre")));
    EXPECT_EQ(field->lineEdit()->accessibleName(), QStringLiteral("Nombre"));
    EXPECT_FALSE(field->errorLabel()->isVisible());
    field->setError(QStringLiteral("Campo obligatorio"));
    EXPECT_TRUE(field->errorLabel()->isVisible());
    EXPECT_EQ(field->errorLabel()->palette().color(QPalette::WindowText), AppTheme::current().error);
    field->clearError();
    EXPECT_FALSE(field->errorLabel()->isVisible());

    // An error given by its kind is worded again after a language change,
    // for the eye and for assistive tools; the typed text stays.
    field->setText(QStringLiteral("x@"));
    field->setError([](const QString& lang) { return AppTexts::emailNoValido(lang); });
    EXPECT_EQ(field->error(), AppTexts::emailNoValido(QStringLiteral("es")));
    testsupport::run(language.cambiarIdioma(QStringLiteral("de")));
    EXPECT_EQ(field->error(), AppTexts::emailNoValido(QStringLiteral("de")));
    EXPECT_EQ(field->lineEdit()->accessibleDescription(), AppTexts::emailNoValido(QStringLiteral("de")));
    EXPECT_TRUE(field->errorLabel()->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("x@"));
    field->clearError();
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
    EXPECT_FALSE(field->errorLabel()->isVisible());
    EXPECT_TRUE(field->lineEdit()->accessibleDescription().isEmpty());
}

TEST_F(KitWidgets, TypedConfirmationEnablesOnlyOnTheExactText)
{
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Eliminar empresa");
    options.message = QStringLiteral("No se puede deshacer.");
    options.destructive = true;
    options.requiredText = QStringLiteral("ELIMINAR");
    bool answer = true;
    bool done = false;
    async::reportingFailures(askInto(page, options, &answer, &done));
    QCoreApplication::processEvents();
    auto* dialog = host.findChild<AppDialog*>();
    ASSERT_NE(dialog, nullptr);
    QLineEdit* typed = ConfirmDialog::typedField(dialog);
    ASSERT_NE(typed, nullptr);
    QPushButton* confirm = dialog->actionButtons().value(1);
    EXPECT_FALSE(confirm->isEnabled());
    // The fill beside the label, and whether it is the action's colour.
    const auto fillOf = [](QPushButton* b) {
        const QImage image = b->grab().toImage();
        return image.pixelColor(6, image.height() / 2);
    };
    const QColor off = fillOf(confirm);
    QTest::keyClicks(typed, QStringLiteral("eliminar"));
    EXPECT_FALSE(confirm->isEnabled());
    typed->clear();
    QTest::keyClicks(typed, QStringLiteral("ELIMINAR"));
    EXPECT_TRUE(confirm->isEnabled());
    // Off it does not look like the action it becomes: no red fill.
    const QColor on = fillOf(confirm);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_GT(distance(off, on), 120) << off.name().toStdString() << " / " << on.name().toStdString();
    EXPECT_LT(distance(on, AppTheme::readableFill(AppTheme::current().error).fill), 12) << on.name().toStdString();
    confirm->click();
    QTRY_VERIFY(done);
    EXPECT_TRUE(answer);

    // Cancel answers false.
    options.requiredText.clear();
    done = false;
    async::reportingFailures(askInto(page, options, &answer, &done));
    QCoreApplication::processEvents();
    host.findChild<AppDialog*>()->actionButtons().value(0)->click();
    QTRY_VERIFY(done);
    EXPECT_FALSE(answer);
}

TEST_F(KitWidgets, MonthCalendarPlacesDaysFromMondayAndMirrors)
{
    auto* calendar = place(new MonthCalendar);
    calendar->resize(7 * 40, 28 + 6 * 40);
    calendar->setMonth(2026, 12);
    calendar->setToday(QDate(2026, 12, 14));
    // 1 December 2026 is a Tuesday: second column of the first row.
    const QRectF first = calendar->cellRect(QDate(2026, 12, 1));
    EXPECT_NEAR(first.left(), 40, 0.5);
    EXPECT_EQ(calendar->dateAt(first.center()), QDate(2026, 12, 1));
    EXPECT_FALSE(calendar->cellRect(QDate(2026, 11, 30)).isValid());
    calendar->setLayoutDirection(Qt::RightToLeft);
    EXPECT_NEAR(calendar->cellRect(QDate(2026, 12, 1)).left(), 5 * 40, 0.5);
    EXPECT_EQ(calendar->dateAt(calendar->cellRect(QDate(2026, 12, 1)).center()), QDate(2026, 12, 1));

    calendar->setMarkers({{QDate(2026, 12, 3), {BrandColors::success}}});
    EXPECT_EQ(calendar->markers(QDate(2026, 12, 3)).size(), 1);
    QSignalSpy clicked(calendar, &MonthCalendar::dateClicked);
    calendar->setDateRange(QDate(2026, 12, 2), QDate(2026, 12, 31));
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->cellRect(QDate(2026, 12, 1)).center().toPoint());
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->cellRect(QDate(2026, 12, 3)).center().toPoint());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, 3));
    // Keys: in right to left, Left moves forward in time; Page Down the month.
    calendar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(calendar, Qt::Key_Left);
    EXPECT_EQ(calendar->focusedDate(), QDate(2026, 12, 4));
    QTest::keyClick(calendar, Qt::Key_PageDown);
    EXPECT_EQ(calendar->month(), 1);
    EXPECT_EQ(calendar->year(), 2027);
}

// A calendar that fits its rows takes four to six weeks as the month needs,
// and a filled day shows its colour, or the gradient of a mixed day.
TEST_F(KitWidgets, MonthCalendarFitsItsRowsAndFillsMarkedDays)
{
    auto* calendar = place(new MonthCalendar);
    calendar->setFitRows(true);
    const struct Case {
        int year, month, rows;
    } cases[] = {{2027, 2, 4}, {2026, 4, 5}, {2026, 3, 6}, {2026, 12, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        calendar->setMonth(c.year, c.month);
        EXPECT_EQ(calendar->rows(), c.rows);
        const QDate last = QDate(c.year, c.month, 1).addMonths(1).addDays(-1);
        EXPECT_EQ(calendar->dateAt(calendar->cellRect(last).center()), last);
    }
    calendar->setMonth(2026, 3);
    calendar->resize(7 * 48, 28 + 6 * 48);
    calendar->setToday(QDate(2026, 1, 1));
    calendar->setMarkerStyle(MonthCalendar::MarkerStyle::filledDays);
    const QColor red(0xEF, 0x44, 0x44), amber(0xF5, 0x9E, 0x0B), green(0x22, 0xC5, 0x5E);
    calendar->setMarkers({{QDate(2026, 3, 11), {green}}, {QDate(2026, 3, 18), {red, amber, green}}});
    QCoreApplication::processEvents();
    const QImage img = calendar->grab().toImage();
    const auto at = [&](const QDate& d, qreal dx, qreal dy) {
        const QRectF cell = calendar->cellRect(d);
        const qreal side = std::min(cell.width(), cell.height());
        return img.pixelColor((cell.center() + QPointF(dx * side, dy * side)).toPoint());
    };
    EXPECT_EQ(at(QDate(2026, 3, 11), 0, -0.33).rgb(), green.rgb()) << "a one-state day is filled in its colour";
    const QColor topLeft = at(QDate(2026, 3, 18), -0.25, -0.25);
    const QColor bottomRight = at(QDate(2026, 3, 18), 0.22, 0.22);
    EXPECT_GT(topLeft.red(), topLeft.green()) << "mixed: red towards the top left";
    EXPECT_GT(bottomRight.green(), bottomRight.red()) << "mixed: green towards the bottom right";
    EXPECT_NE(at(QDate(2026, 3, 12), 0, -0.33).rgb(), green.rgb()) << "an unmarked day stays plain";
}

// Number boxes keep step buttons a pointer can use under the application's
// style sheet (hours and minutes of the time picker).
TEST_F(KitWidgets, NumberBoxesKeepTheirStepButtons)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        auto* spin = place(new QSpinBox);
        spin->setRange(0, 23);
        spin->setValue(5);
        spin->setFixedSize(140, 60);
        QCoreApplication::processEvents();
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
        opt.buttonSymbols = spin->buttonSymbols();
        const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, spin);
        const QRect down = spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxDown, spin);
        ASSERT_GE(up.width(), 20);
        ASSERT_GE(down.width(), 20);
        // The arrows are drawn: grey glyph pixels inside each button.
        const QImage img = spin->grab().toImage();
        const auto glyphPixels = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += std::abs(c.red() - 0x8E) < 40 && std::abs(c.blue() - 0x93) < 40
                         && std::abs(c.red() - c.green()) < 12;
                }
            return n;
        };
        EXPECT_GT(glyphPixels(up), 4);
        EXPECT_GT(glyphPixels(down), 4);
        QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
        EXPECT_EQ(spin->value(), 6);
        QTest::mouseClick(spin, Qt::LeftButton, {}, down.center());
        QTest::mouseClick(spin, Qt::LeftButton, {}, down.center());
        EXPECT_EQ(spin->value(), 4);
        delete spin;
    }
}

TEST_F(KitWidgets, DatePickerAnswersTheChosenDay)
{
    std::optional<QDate> picked;
    bool done = false;
    async::reportingFailures(pickInto(page, QDate(2026, 3, 10), &picked, &done));
    QCoreApplication::processEvents();
    auto* picker = host.findChild<AppDatePicker*>();
    ASSERT_NE(picker, nullptr);
    MonthCalendar* calendar = picker->calendar();
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->cellRect(QDate(2026, 3, 20)).center().toPoint());
    picker->acceptButton()->click();
    QTRY_VERIFY(done);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, QDate(2026, 3, 20));
}

TEST(KitAvatar, InitialsAndImageSeam)
{
    struct Case {
        const char* name;
        const char* initials;
    };
    for (const Case& c : {Case{"Ana María López", "AM"}, Case{"josé", "J"}, Case{"  ", "?"}, Case{"", "?"},
                          Case{"Łukasz  Żak", "ŁŻ"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppAvatar::initialsFor(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials));
    }
    EXPECT_EQ(AppAvatar::colorFor(QStringLiteral("Ana")), AppAvatar::colorFor(QStringLiteral(" ana ")));

    QList<QUrl> asked;
    std::function<void(const QPixmap&)> answer;
    AppAvatar::setImageLoader([&](AppAvatar*, const QUrl& url, std::function<void(const QPixmap&)> done) {
        asked << url;
        answer = std::move(done);
    });
    AppAvatar avatar(48);
    avatar.setName(QStringLiteral("Ana López"));
    avatar.setImageUrl(QUrl(QStringLiteral("http://127.0.0.1/a.png")));
    auto firstAnswer = answer;
    avatar.setImageUrl(QUrl(QStringLiteral("http://127.0.0.1/b.png")));
    QPixmap red(10, 10);
    red.fill(Qt::red);
    // The answer for a URL no longer wanted is dropped.
    firstAnswer(red);
    EXPECT_FALSE(avatar.hasImage());
    answer(red);
    EXPECT_TRUE(avatar.hasImage());
    EXPECT_EQ(asked.size(), 2);
    AppAvatar::setImageLoader({});
}

TEST_F(KitWidgets, ColorPickerRoundTripsAndReadsHex)
{
    auto* picker = place(new ColorPicker(QColor::fromRgba(0xFF6D39D9)));
    EXPECT_EQ(picker->color().rgba(), 0xFF6D39D9u);
    EXPECT_EQ(picker->hexField()->text(), QStringLiteral("#FF6D39D9"));
    QSignalSpy changed(picker, &ColorPicker::colorChanged);
    picker->hexField()->setText(QStringLiteral("#803B82F6"));
    emit picker->hexField()->editingFinished();
    EXPECT_EQ(picker->color().rgba(), 0x803B82F6u);
    EXPECT_EQ(changed.count(), 1);
    // Keys move the hue slider.
    const float hueBefore = picker->color().hsvHueF();
    picker->hueSlider()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker->hueSlider(), Qt::Key_Right);
    EXPECT_GT(picker->color().hsvHueF(), hueBefore);
    EXPECT_FALSE(picker->hueSlider()->accessibleName().isEmpty());
}

TEST_F(KitWidgets, BusyOverlayHoldsTheKeyboardAndGivesFocusBack)
{
    auto* area = place(new QWidget);
    area->setMinimumSize(300, 200);
    auto* edit = new QLineEdit(area);
    auto* other = new QLineEdit(area);
    other->move(0, 40);
    edit->show();
    other->show();
    host.activateWindow();
    QCoreApplication::processEvents();
    edit->setFocus();
    ASSERT_EQ(host.focusWidget(), edit);
    auto* overlay = BusyOverlay::of(area);
    overlay->setBusy(true, QStringLiteral("Cargando…"));
    EXPECT_TRUE(overlay->isBusy());
    EXPECT_EQ(overlay->geometry(), area->rect());
    EXPECT_EQ(host.focusWidget(), overlay);
    QTest::keyClick(overlay, Qt::Key_Tab);
    EXPECT_EQ(host.focusWidget(), overlay);
    overlay->setBusy(false);
    EXPECT_EQ(host.focusWidget(), edit);
    EXPECT_EQ(BusyOverlay::of(area), overlay);
}

}  // namespace
