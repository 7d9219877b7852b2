/*
 * Builds one page holding the shared widgets and judges it from rendered pixels and widget
 * geometry under two languages, three skins, light and dark, and two window sizes. buildGallery
 * makes the page and returns a Gallery of pointers into it; the first test shows the page, grabs
 * images of it and has inkColumns and colouredPixels turn them into numbers to compare. Language,
 * skin and theme have to be in force, and the theme blend over, before a page is built, because
 * the builder reads the current colours once. The second test keeps one label alive and flips the
 * language under it instead.
 */
#include "widgets_fixture.h"

#include "support/async_test.h"
#include "support/theme_blend.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/bottom_action_bar.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/busy_overlay.h"
#include "widgets/color_picker.h"
#include "widgets/empty_state.h"
#include "widgets/language_selector_tile.h"
#include "widgets/month_calendar.h"
#include "widgets/page_strip.h"
#include "widgets/section_header.h"
#include "widgets/segmented_control.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/state_chip.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

// Every shared widget on one page, as a person would see them.
struct Gallery {
    // Parent, directly or through the cards, of the widgets the other fields point to: deleting
    // root leaves those pointers dangling.
    QWidget* root;
    AppBar* bar;
    AppCard* card;
    SegmentedControl* segments;
    AppTextField* field;
    AppDropdown* dropdown;
    AppDateTimeField* date;
    AppDateTimeField* time;
    ColorPicker* colors;
    AppAvatar* avatar;
    AppAvatar* avatarImage;
    MonthCalendar* calendar;
    EmptyState* empty;
    BottomActionBar* actions;
    BottomNavigationBar* nav;
    // Typed as a plain QWidget but built as an AppCard, which is why buildGallery casts it back to
    // reach contentLayout().
    QWidget* busyArea;
    QLabel* flags;
    QList<StateChip*> chips;
    // Person and company names in either script, laid out as cards do.
    QList<QLabel*> names;
    LanguageSelectorTile* language;
    SkinSelectorTile* skin;
};

// The column layout is fixed here by narrow and does not reflow later, so a test that wants the
// other layout builds a new page. The caller still has to put root into a layout and show it.
Gallery buildGallery(QWidget* parent, bool narrow)
{
    Gallery g{};
    g.root = new QWidget(parent);
    // A plain child widget paints no background of its own; this makes root fill itself with its
    // palette's Window colour, the role the test compares with the theme's page background.
    g.root->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(g.root);
    col->setContentsMargins(0, 0, 0, 0);
    g.bar = new AppBar(QStringLiteral("Galería"), g.root);
    g.bar->setBackVisible(true);
    g.bar->addAction(AppIcon::search, QStringLiteral("Buscar"));
    g.bar->addAction(AppIcon::moreVertical, QStringLiteral("Más"));
    col->addWidget(g.bar);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setSpacing(12);
    // Stretch 1 hands the spare height to the grid, so the bars above and below it keep their own
    // height.
    col->addLayout(grid, 1);

    g.card = new AppCard(g.root);
    auto* header = new SectionHeader(QStringLiteral("Registros de hoy"), g.card);
    header->setSubtitle(QStringLiteral("3 pendientes de aprobar"));
    header->setIcon(AppIcon::calendar);
    g.card->contentLayout()->addWidget(header);
    auto* chipRow = new QHBoxLayout;
    // std::pair's deduction turns the literals into const char*, so texts of different lengths
    // still share one element type in the list.
    for (auto [text, tone] : {std::pair{"Aprobado", StateChip::Tone::success}, std::pair{"Pendiente", StateChip::Tone::warning},
                              std::pair{"Rechazado", StateChip::Tone::error}}) {
        auto* chip = new StateChip(QString::fromUtf8(text), tone, g.card);
        g.chips << chip;
        chipRow->addWidget(chip);
    }
    // The stretch takes the spare width, so the chips stay together at the start edge instead of
    // spreading over the row.
    chipRow->addStretch(1);
    g.card->contentLayout()->addLayout(chipRow);
    auto* avatarRow = new QHBoxLayout;
    g.avatar = new AppAvatar(40, g.card);
    g.avatar->setName(QStringLiteral("Ana López"));
    g.avatarImage = new AppAvatar(40, g.card);
    QPixmap photo(64, 48);
    photo.fill(QColor::fromRgba(0xFF3B82F6));
    g.avatarImage->setImage(photo);
    avatarRow->addWidget(g.avatar);
    avatarRow->addWidget(g.avatarImage);
    g.flags = new QLabel(QString::fromUtf8("🇪🇸 🇬🇧 🇸🇦 🇯🇵"), g.card);
    QFont flagFont = g.flags->font();
    // Set in pixels rather than points, so the flags do not change size with the screen's DPI; the
    // test compares their coloured pixels with a fixed count.
    flagFont.setPixelSize(24);
    g.flags->setFont(flagFont);
    avatarRow->addWidget(g.flags);
    avatarRow->addStretch(1);
    g.card->contentLayout()->addLayout(avatarRow);
    g.segments = new SegmentedControl({QStringLiteral("Trabajador"), QStringLiteral("Administrador")}, g.card);
    g.card->contentLayout()->addWidget(g.segments);
    // The telling cases are the Arabic name in the Spanish layout and the Latin names in the
    // Arabic one: aligned by their script instead of by the layout, they would land on the wrong
    // edge.
    for (const char* name : {"Ana López", "Panadería Sol S.L.", "أحمد علي"}) {
        auto* label = new QLabel(QString::fromUtf8(name), g.card);
        g.names << label;
        g.card->contentLayout()->addWidget(label);
    }
    // The tag makes QLabel treat this text as rich text, which it lays out differently from the
    // plain names above.
    auto* wrapped = new QLabel(QStringLiteral("<b>Camarero</b>"), g.card);
    wrapped->setWordWrap(true);
    // Has to stay the last entry: the test realigns names.last() once the page is shown and means
    // this label.
    g.names << wrapped;
    g.card->contentLayout()->addWidget(wrapped);
    // As the profile screens make the two tiles: the theme's text colours
    // handed in after they are built.
    const bool dark = AppTheme::current().dark;
    const QColor text = AppearanceScope::current().palette().textPrimary;
    const QColor secondary = dark ? QColor(0x8E8E93) : QColor(0x6B7280);
    g.language = new LanguageSelectorTile(QColor(), QColor(), g.card);
    g.language->setTextColors(text, secondary);
    g.card->contentLayout()->addWidget(g.language);
    g.skin = new SkinSelectorTile(QColor(), QColor(), AppearanceScope::current().palette(), g.card);
    g.skin->setColors(text, secondary, AppearanceScope::current().palette());
    g.card->contentLayout()->addWidget(g.skin);
    // Three columns on a desktop window, one on a narrow one.
    auto at = [&](QWidget* w, int wideRow, int wideColumn, int order) {
        // order is the row in the single column and the wide position is ignored then. For
        // example, at(calendarCard, 0, 1, 2) gives row 2 on a narrow page and the top of the
        // second column on a wide one.
        if (narrow)
            grid->addWidget(w, order, 0);
        else
            grid->addWidget(w, wideRow, wideColumn);
    };
    at(g.card, 0, 0, 0);

    auto* form = new AppCard(g.root);
    g.field = new AppTextField(QStringLiteral("Nombre"), form);
    g.field->setText(QStringLiteral("Ana"));
    // Gives errorLabel() something to show; the test expects it to be visible in each appearance.
    g.field->setError(QStringLiteral("Ya existe un trabajador con ese nombre"));
    g.dropdown = new AppDropdown(QStringLiteral("Categoría"), form);
    g.dropdown->addItem(QStringLiteral("Oficina"), 1);
    g.dropdown->addItem(QStringLiteral("Almacén"), 2);
    g.date = new AppDateTimeField(AppDateTimeField::Mode::date, QStringLiteral("Fecha"), form);
    g.date->setDate(QDate(2026, 12, 14));
    g.time = new AppDateTimeField(AppDateTimeField::Mode::time, QStringLiteral("Hora"), form);
    g.time->setTime(QTime(8, 30));
    form->contentLayout()->addWidget(g.field);
    form->contentLayout()->addWidget(g.dropdown);
    auto* when = new QHBoxLayout;
    when->addWidget(g.date);
    when->addWidget(g.time);
    form->contentLayout()->addLayout(when);
    at(form, 1, 0, 1);

    auto* calendarCard = new AppCard(g.root);
    g.calendar = new MonthCalendar(calendarCard);
    g.calendar->setMonth(2026, 12);
    g.calendar->setToday(QDate(2026, 12, 14));
    // Kept different from today, the 14th, so the test's check of the filled cell on the 10th
    // cannot be met by the mark of the current day.
    g.calendar->setSelectedDate(QDate(2026, 12, 10));
    g.calendar->setMarkers({{QDate(2026, 12, 3), {BrandColors::success}},
                            {QDate(2026, 12, 4), {BrandColors::warning, BrandColors::error}}});
    // Keeps the grid from squashing the month: the test samples a point 8 px above a day's centre
    // and needs cells with that much room.
    g.calendar->setMinimumHeight(220);
    calendarCard->contentLayout()->addWidget(g.calendar);
    at(calendarCard, 0, 1, 2);

    auto* colorCard = new AppCard(g.root);
    g.colors = new ColorPicker(QColor::fromRgba(0xFF6D39D9), colorCard);
    colorCard->contentLayout()->addWidget(g.colors);
    at(colorCard, 1, 1, 3);

    g.busyArea = new AppCard(g.root);
    g.empty = new EmptyState(AppIcon::people, QStringLiteral("Sin trabajadores"),
                             QStringLiteral("Añade el primero para empezar."), g.busyArea);
    g.empty->setAction(QStringLiteral("Añadir trabajador"));
    static_cast<AppCard*>(g.busyArea)->contentLayout()->addWidget(g.empty);
    // The at helper fills single cells, while the wide page wants this card at row 0, column 2,
    // over two rows and one column. Row 4 on the narrow page follows the orders 0 to 3 used above.
    if (narrow)
        grid->addWidget(g.busyArea, 4, 0);
    else
        grid->addWidget(g.busyArea, 0, 2, 2, 1);

    g.actions = new BottomActionBar(g.root);
    g.actions->addAction(QStringLiteral("Cancelar"), BottomActionBar::Kind::secondary);
    g.actions->addAction(QStringLiteral("Eliminar"), BottomActionBar::Kind::destructive);
    g.actions->addAction(QStringLiteral("Guardar"));
    col->addWidget(g.actions);
    g.nav = new BottomNavigationBar(g.root);
    g.nav->addItem(AppIcon::home, QStringLiteral("Inicio"));
    g.nav->addItem(AppIcon::calendar, QStringLiteral("Registros"));
    g.nav->addItem(AppIcon::settings, QStringLiteral("Ajustes"));
    col->addWidget(g.nav);
    return g;
}

// The first and last columns holding ink (pixels far from the corner
// pixel's colour), or {-1, -1}.
std::pair<int, int> inkColumns(const QImage& img, int fromRow = 0, int toRow = -1)
{
    // The top left pixel stands for the paper even when fromRow skips its row, so a caller must
    // grab an area whose corner is bare background.
    const QColor paper = img.pixelColor(0, 0);
    int first = -1, last = -1;
    // toRow is exclusive and a negative value means down to the bottom: 9 and 11 scan rows 9 and
    // 10.
    for (int y = fromRow; y < (toRow < 0 ? img.height() : toRow); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The three channel differences are summed, up to 765 for black on white. A faint
            // antialiased grey of 240 on white differs by 45 and is not ink.
            if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue())
                > 150) {
                // Later rows can widen the span on both sides: ink at columns 7 to 9 on one row
                // and at 5 on the next gives {5, 9}. The negative start value marks that nothing
                // has been found yet.
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    return {first, last};
}

// Counts pixels that are both saturated and bright, which leaves out greys (saturation 0) and
// black (value 0). For example, RGB 200, 100, 100 has saturation 0.5 and counts, while 200, 150,
// 150 has 0.25 and does not.
int colouredPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.hsvSaturationF() > 0.35f && c.valueF() > 0.3f;
        }
    return n;
}

using WidgetGallery = WidgetFixture;

// Light and dark, the three skins, Spanish and Arabic, desktop and narrow:
// each grab is checked for what a person would see, and saved when
// KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(WidgetGallery, EveryWidgetInEveryAppearance)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    // Each setting stays in force for the loops inside it, so the test builds 2 x 3 x 2 x 2 = 24
    // pages. An ASSERT that fails ends the whole test, not just the page at hand.
    for (const char* lang : {"es", "ar"}) {
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
        const bool rtl = QLatin1String(lang) == QLatin1String("ar");
        for (AppSkin appSkin : {AppSkin::defaultSkin, AppSkin::titanium, AppSkin::monochrome}) {
            testsupport::run(skin.setSkin(appSkin));
            for (bool dark : {false, true}) {
                testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                // Taken after the skin and the mode are set; the blend wait and the page, card and
                // primary colour checks below compare with it.
                const AppThemeData t = AppTheme::forBrightness(dark);
                // The theme blends over kThemeAnimationMs; a loaded machine
                // (or a sanitized build) may need longer than that to end it.
                ASSERT_TRUE(testsupport::waitForThemeBlend(t.pageBackground));
                // The widths lie on either side of 600, the split used below for both the file
                // name and the layout. The narrow page is far taller because its five cards stand
                // one above the other.
                for (QSize size : {QSize(1080, 820), QSize(420, 2300)}) {
                    const QString name = QStringLiteral("gallery_%1_%2_%3_%4")
                                             .arg(QLatin1String(lang), QString::number(int(appSkin)),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  size.width() > 600 ? QStringLiteral("desktop") : QStringLiteral("narrow"));
                    SCOPED_TRACE(name.toStdString());
                    Gallery g = buildGallery(page, size.width() < 600);
                    pageLayout->addWidget(g.root);
                    g.root->show();
                    // Delivers the show and layout events, so that the alignment below really is
                    // changed on a label already laid out.
                    QCoreApplication::processEvents();
                    // A start alignment set on a label already shown.
                    g.names.last()->setAlignment(Qt::AlignLeading | Qt::AlignTop);
                    host.resize(size);
                    // The resize reaches the nested layouts through events; without this the grab
                    // and the positions below could still be those of the old size.
                    QCoreApplication::processEvents();
                    const QImage shot = host.grab().toImage();
                    // resize() never goes below a window's minimum size, so an equal width shows
                    // that the contents can shrink to what was asked.
                    EXPECT_EQ(host.width(), size.width());

                    if (!dir.isEmpty())
                        shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));

                    // Page and cards in the theme's colours.
                    EXPECT_EQ(g.root->palette().color(QPalette::Window), t.pageBackground);
                    const QImage card = g.card->grab().toImage();
                    // Taken at the middle of the top edge, clear of the rounded corners, and 3 px
                    // down, past the outline.
                    EXPECT_EQ(card.pixelColor(card.width() / 2, 3).rgb(), t.card.rgb());
                    // The back arrow sits at the start edge, the title after it.
                    const QPoint back = g.bar->backButton()->mapTo(g.root, QPoint(0, 0));
                    const QPoint title = g.bar->titleLabel()->mapTo(g.root, QPoint(0, 0));
                    // Comparing with rtl checks both directions in one line: on a page 420 wide,
                    // the arrow must lie beyond 210 in Arabic and must not in Spanish.
                    EXPECT_EQ(rtl, back.x() > g.root->width() / 2);
                    EXPECT_EQ(rtl, title.x() < back.x());
                    // Nothing empty or collapsed.
                    for (QWidget* w : std::initializer_list<QWidget*>{g.segments, g.field, g.dropdown, g.date, g.time,
                                                                      g.colors, g.avatar, g.calendar, g.empty,
                                                                      g.actions, g.nav}) {
                        // isVisible() is true only when the ancestors are shown too, so this also
                        // covers a hidden card around the widget.
                        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
                        EXPECT_GT(w->width(), 20) << w->metaObject()->className();
                        EXPECT_GT(w->height(), 20) << w->metaObject()->className();
                    }
                    // Names start at the start edge of the layout, whatever
                    // their script; the tile's chevron points to its end.
                    for (QLabel* label : g.names) {
                        // Grabbed out of root rather than from the label, so the card behind is in
                        // the picture and the text is judged against what it lies on.
                        const QImage img =
                            g.root->grab(QRect(label->mapTo(g.root, QPoint(0, 0)), label->size())).toImage();
                        const auto [first, last] = inkColumns(img);
                        ASSERT_GE(first, 0) << label->text().toStdString();
                        // The label is expected to be much wider than its text, so the wrong edge
                        // is far off. For a label 300 wide, Arabic needs ink beyond column 288 and
                        // Spanish needs it before column 12.
                        if (rtl)
                            EXPECT_GT(last, img.width() - 12) << label->text().toStdString();
                        else
                            EXPECT_LT(first, 12) << label->text().toStdString();
                    }
                    for (QWidget* tile : std::initializer_list<QWidget*>{g.language, g.skin}) {
                        SCOPED_TRACE(tile->metaObject()->className());
                        // findChild() gives a single match, so this relies on the chevron being
                        // the AppIconView it meets first in the tile.
                        auto* chevron = tile->findChild<AppIconView*>();
                        ASSERT_NE(chevron, nullptr);
                        const QImage glyph =
                            g.root->grab(QRect(chevron->mapTo(g.root, QPoint(0, 0)), chevron->size())).toImage();
                        // The point of the glyph is its one inked spot on the
                        // middle rows (none when it melts into the card).
                        const auto [tipFirst, tipLast] =
                            inkColumns(glyph, glyph.height() / 2 - 1, glyph.height() / 2 + 1);
                        ASSERT_GE(tipFirst, 0);
                        // The sum is twice the tip's middle, so comparing it with the width tells
                        // the half without rounding. In a glyph 20 wide, a tip at 12..13 gives 25
                        // and points right; one at 6..7 gives 13 and points left.
                        EXPECT_EQ(rtl, tipFirst + tipLast < glyph.width()) << tipFirst << ".." << tipLast;
                        EXPECT_EQ(rtl, chevron->mapTo(tile, QPoint(0, 0)).x() < tile->width() / 2);
                    }
                    // The language tile's title stands out from its card.
                    QLabel* tileTitle = g.language->titleLabel();
                    // A first column of -1 means no pixel differs enough from the card, as when
                    // the title has nearly the card's own colour.
                    EXPECT_GE(inkColumns(g.root->grab(QRect(tileTitle->mapTo(g.root, QPoint(0, 0)), tileTitle->size()))
                                             .toImage())
                                  .first,
                              0);
                    EXPECT_TRUE(g.field->errorLabel()->isVisible());
                    EXPECT_FALSE(g.empty->titleLabel()->text().isEmpty());
                    // A chip narrower than its hint would have its text cut.
                    for (auto* chip : g.chips)
                        EXPECT_GE(chip->width(), chip->sizeHint().width());
                    // The flags are drawn in colour, not as empty boxes.
                    EXPECT_GT(colouredPixels(g.flags->grab().toImage()), 200);
                    // The selected calendar day is filled with the primary colour.
                    const QRectF day = g.calendar->cellRect(QDate(2026, 12, 10));
                    // The cell's centre would hit the day number, so the sample is taken 8 px
                    // higher, on the fill alone.
                    EXPECT_EQ(g.calendar->grab().toImage().pixelColor(day.center().toPoint() + QPoint(0, -8)).rgb(),
                              t.primary.rgb());

                    // The busy veil covers the area and shows its text.
                    BusyOverlay::of(g.busyArea)->setBusy(true, QStringLiteral("Cargando…"));
                    // A child's geometry is in its parent's coordinates, so equality with rect()
                    // means the veil starts at the area's corner and has its full size.
                    EXPECT_EQ(BusyOverlay::of(g.busyArea)->geometry(), g.busyArea->rect());
                    if (!dir.isEmpty())
                        host.grab().save(dir + QLatin1Char('/') + name + QStringLiteral("_busy.png"));
                    // Takes the page out of pageLayout and destroys the widgets g points to. Left
                    // alive, it would share the layout with the next page.
                    delete g.root;
                    QCoreApplication::processEvents();
                }
            }
        }
    }
}

// A label shown in one direction follows a change to the other, and a start
// alignment set later still follows the layout.
TEST_F(WidgetGallery, NamesFollowALiveDirectionChange)
{
    auto* card = place(new AppCard);
    auto* name = new QLabel(QStringLiteral("Ana López"), card);
    card->contentLayout()->addWidget(name);
    // Wide enough to keep the two edges apart: a short name cannot be within 12 px of both.
    card->setMinimumWidth(400);
    QCoreApplication::processEvents();
    // Renders afresh on each call. The label's geometry is in its parent's coordinates, which fits
    // card->grab() only while the label is a direct child of the card.
    const auto ink = [&] {
        return inkColumns(card->grab(name->geometry()).toImage());
    };
    // The second pass repeats both directions after an explicit alignment has been set, so a side
    // fixed by the first pass would show up here.
    for (const char* lang : {"es", "ar", "es", "ar"}) {
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
        QCoreApplication::processEvents();
        const bool rtl = QLatin1String(lang) == QLatin1String("ar");
        SCOPED_TRACE(lang);
        auto [first, last] = ink();
        ASSERT_GE(first, 0);
        // With the next check this pins the text to one edge: in a label 368 wide, Arabic needs
        // ink beyond column 356 and none before column 12, and Spanish the reverse.
        EXPECT_EQ(rtl, last > name->width() - 12) << first << ".." << last;
        EXPECT_EQ(!rtl, first < 12) << first << ".." << last;
        name->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        // grab() renders the label again, so the new alignment is seen without waiting for a paint
        // event.
        std::tie(first, last) = ink();
        EXPECT_EQ(rtl, last > name->width() - 12) << first << ".." << last;
    }
}

}  // namespace
