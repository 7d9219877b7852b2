// The text of the kit's buttons and chips against what it is drawn on, in
// every skin and brightness, measured on the rendered pixels: each control
// is drawn twice on its usual background, with its text and without; the
// pixels that differ are the text, and the strongest of them against the
// same pixel without text is what a reader gets. WCAG AA asks 4.5:1 of text
// below the large size.

#include "widgets_fixture.h"

#include "support/async_test.h"
#include "appearance/app_skin_palette.h"
#include "screens/reports/report_summary_widgets.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/bottom_action_bar.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/floating_action_button.h"
#include "widgets/segmented_control.h"
#include "widgets/state_chip.h"
#include "widgets/toggle_card.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

using ContrastKit = WidgetFixture;

// A page of one colour holding the control, as a screen would.
class Backdrop : public QWidget {
public:
    explicit Backdrop(const QColor& fill)
    {
        // The fill comes from the palette's Window role. The gradient chip case reads that same
        // role back to learn what it sits on, so the colour must stay there and not move to a
        // style sheet.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, fill);
        setPalette(p);
        resize(420, 160);
    }
};

// One control: made on `host`, and a way to take its text away (the same
// size stays, so both renders line up).
struct Sample {
    // The widget whose whole area is compared. It is a child of the host, which deletes it.
    QWidget* control = nullptr;
    // Must change nothing but the text to be measured, since every pixel that differs counts as
    // text. It holds plain pointers to the host's children, so it may run only while the host
    // lives.
    std::function<void()> clearText;
};

// Both functions run once for each skin and brightness, so colours are looked up when they are
// called, not when the list is written.
struct ContrastCase {
    const char* name;
    // The background the control is drawn on.
    std::function<QColor(const AppSkinPalette&, const AppThemeData&)> background;
    std::function<Sample(QWidget* host)> make;
};

// Returns the highest contrast found between the two renders, or 0 when they are equal. It clears
// the sample's text, so a sample serves for one measurement.
double measuredTextContrast(QWidget* host, const Sample& s)
{
    s.control->adjustSize();
    // Freezes the size the control takes with its text. Without this, blanks narrower than the
    // letters could shrink it, and shifted edges would count as text.
    s.control->setFixedSize(s.control->size());
    s.control->move(20, 20);
    host->show();
    QCoreApplication::processEvents();
    const QRect area = s.control->geometry();
    // The host is grabbed, not the control, so translucent parts are blended with the backdrop as
    // on a screen. RGB32 drops the alpha, leaving only colours to compare.
    const QImage with = host->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    s.clearText();
    // Lets layout and repaint requests raised by the new text finish before the second render.
    QCoreApplication::processEvents();
    const QImage without = host->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    double best = 0;
    int textPixels = 0;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (a == b)
                continue;
            ++textPixels;
            // Smoothed edges mix ink and background and read weaker than the ink itself: on white,
            // a mid-grey edge pixel 0x80 of black text gives about 3.9:1, the stroke's core 21:1.
            // The maximum therefore picks the core.
            best = std::max(best, AppTheme::contrastRatio(QColor(a), QColor(b)));
        }
    // Guards the ratio: with almost no differing pixels it would say nothing about a label.
    EXPECT_GT(textPixels, 20) << "no text was drawn";
    return best;
}

// Index 0 is the dialog's text action and 1 its confirm button. Another index must exist in
// actionButtons(), because value() gives null past the end and clearing the text would then
// dereference it.
Sample dialogAction(QWidget* host, bool destructive, int index)
{
    ConfirmDialog::Options o;
    o.title = QStringLiteral("Eliminar");
    o.message = QStringLiteral("No se puede deshacer.");
    o.destructive = destructive;
    AppDialog* dialog = ConfirmDialog::create(o);
    // Makes the dialog a plain child of the host, which now owns it. Reparenting also hides a
    // widget, so it has to be shown again below; the qualified call picks QWidget's own show().
    dialog->setParent(host);
    dialog->resize(380, 150);
    dialog->QWidget::show();
    // The dialog is the control but only this button loses its text. Title, message and the other
    // button look the same in both renders and drop out of the comparison.
    QPushButton* b = dialog->actionButtons().value(index);
    // Measured inside the dialog card it sits on.
    return {dialog, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
}

// Builds the list of controls to measure. The lambdas outlive this call, so the ones made in loops
// capture their loop variable by value.
QList<ContrastCase> cases()
{
    const auto surface = [](const AppSkinPalette& p, const AppThemeData&) { return p.surface; };
    const auto page = [](const AppSkinPalette& p, const AppThemeData&) { return p.background; };
    QList<ContrastCase> out{
        {"dialog confirm", surface, [](QWidget* h) { return dialogAction(h, false, 1); }},
        {"dialog destructive confirm", surface, [](QWidget* h) { return dialogAction(h, true, 1); }},
        {"dialog text action", surface, [](QWidget* h) { return dialogAction(h, false, 0); }},
        {"raised button", page,
         [](QWidget* h) {
             // One blank for each character keeps the label from being empty, so the button still
             // lays itself out as one with text. The cases below do the same.
             auto* b = new QPushButton(QStringLiteral("Actualizar empresa"), h);
             return Sample{b, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
        {"floating action on the strong accent", page,
         [](QWidget* h) {
             auto* b = new FloatingActionButton(AppIcon::add, h);
             b->setLabel(QStringLiteral("Añadir"));
             // Read from the current scope while the control is being made, so it follows the skin
             // under test.
             b->setFill(AppearanceScope::current().palette().accentStrong);
             return Sample{b, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
        {"empty state action", page,
         [](QWidget* h) {
             auto* e = new EmptyState(AppIcon::warning, QString(), QString(), h);
             e->setAction(QStringLiteral("Reintentar"));
             QAbstractButton* b = e->actionButton();
             return Sample{e, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
        {"segmented control", surface,
         [](QWidget* h) {
             auto* s = new SegmentedControl({QStringLiteral("Por email"), QStringLiteral("Desde trabajador")}, h);
             return Sample{s, [s] {
                               // Both labels go at once, each replaced by as many blanks as it has
                               // characters: 9 for "Por email".
                               s->setSegments({QStringLiteral("         "), QStringLiteral("                ")});
                           }};
         }},
        {"bottom bar primary", surface,
         [](QWidget* h) {
             // The whole bar is the control, while only the button's label is cleared, so the
             // button is seen on the bar that carries it.
             auto* bar = new BottomActionBar(h);
             QPushButton* b = bar->addAction(QStringLiteral("Guardar"));
             return Sample{bar, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
        {"bottom bar secondary", surface,
         [](QWidget* h) {
             auto* bar = new BottomActionBar(h);
             QPushButton* b = bar->addAction(QStringLiteral("Cancelar"), BottomActionBar::Kind::secondary);
             return Sample{bar, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
        {"bottom bar destructive", surface,
         [](QWidget* h) {
             auto* bar = new BottomActionBar(h);
             QPushButton* b = bar->addAction(QStringLiteral("Eliminar"), BottomActionBar::Kind::destructive);
             return Sample{bar, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }};
         }},
    };
    // The calendar's toggle card: its title and its muted subtitle.
    for (const bool title : {true, false})
        out.append({title ? "toggle card title" : "toggle card subtitle", surface, [title](QWidget* h) {
                        // Both lines are always set and only one is cleared, so each of the two
                        // cases measures its own line. The blanks match the texts: 18 characters
                        // in the title, 22 in the subtitle.
                        auto* card = new ToggleCard(AppIcon::calendar, h);
                        card->setTitle(QStringLiteral("Mostrar calendario"));
                        card->setSubtitle(QStringLiteral("Toca para ver los días"));
                        card->resize(320, card->sizeHint().height());
                        return Sample{card, [card, title] {
                                          if (title)
                                              card->setTitle(QString(18, QLatin1Char(' ')));
                                          else
                                              card->setSubtitle(QString(22, QLatin1Char(' ')));
                                      }};
                    }});
    const std::pair<const char*, StateChip::Tone> tones[] = {
        {"chip neutral", StateChip::Tone::neutral}, {"chip success", StateChip::Tone::success},
        {"chip warning", StateChip::Tone::warning}, {"chip error", StateChip::Tone::error},
        {"chip info", StateChip::Tone::info},       {"chip accent", StateChip::Tone::accent},
    };
    for (const auto& [name, tone] : tones)
        out.append({name, surface, [tone](QWidget* h) {
                        auto* c = new StateChip(QStringLiteral("Pendiente"), tone, h);
                        return Sample{c, [c] { c->setText(QString(9, QLatin1Char(' '))); }};
                    }});
    // A category pill in a light colour of the presets, on its card.
    out.append({"chip in a light custom colour", surface, [](QWidget* h) {
                    // The tone is only a starting point here; setColor() then gives the chip the
                    // colour under test.
                    auto* c = new StateChip(QStringLiteral("Activa"), StateChip::Tone::neutral, h);
                    c->setColor(QColor::fromRgba(0xFF84CC16));
                    return Sample{c, [c] { c->setText(QString(6, QLatin1Char(' '))); }};
                }});
    // A chip on a card filled with the brand gradient (the home's session
    // card), at each of the gradient's colours: it is told what it sits on.
    for (int stop = 0; stop < 3; ++stop)
        out.append({"chip on the brand gradient",
                    [stop](const AppSkinPalette& p, const AppThemeData&) {
                        const auto& scope = AppearanceScope::current();
                        const QList<QColor> g = AppSkinTheme::premiumBrandGradient(
                            QColor::fromRgba(0xFF6D39D9), scope.isDark(), p, scope.appSkin());
                        // Keeps the index inside the gradient: with two colours, stop 2 is cut to
                        // index 1 and measures the last colour again. An empty gradient gives
                        // index -1, for which value() returns the surface colour.
                        return g.value(std::min<int>(stop, int(g.size()) - 1), p.surface);
                    },
                    [stop](QWidget* h) {
                        auto* c = new StateChip(QStringLiteral("Sin ubicación"), StateChip::Tone::warning, h);
                        // The Window colour is the one Backdrop was built with, so the chip is
                        // told exactly the gradient colour behind it.
                        c->setBackdrop(h->palette().color(QPalette::Window));
                        return Sample{c, [c] { c->setText(QString(13, QLatin1Char(' '))); }};
                    }});
    // The report's figure tiles: the label and the value on their card.
    for (const bool label : {true, false})
        out.append({label ? "report tile label" : "report tile value", page, [label](QWidget* h) {
                        const AppSkinPalette p = AppearanceScope::current().palette();
                        AppCard* tile = ReportSummary::metricTile(QStringLiteral("Horas facturadas"),
                                                                  QStringLiteral("152h 30min"),
                                                                  QColor::fromRgba(0xFF6D39D9),
                                                                  QStringLiteral("tileValue"), false, p.border,
                                                                  QColor(), h);
                        tile->resize(200, tile->sizeHint().height());
                        // The label has no name to look up here, so it is taken as the tile's
                        // first QLabel; a QLabel placed before it would be measured instead. The
                        // value is found by the object name handed to metricTile().
                        QLabel* text = label ? tile->findChildren<QLabel*>().value(0)
                                             : tile->findChild<QLabel*>(QStringLiteral("tileValue"));
                        return Sample{tile, [text] { text->setText(QString(text->text().size(), QLatin1Char(' '))); }};
                    }});
    return out;
}

TEST_F(ContrastKit, ButtonsAndChipsReadInEverySkinAndBrightness)
{
    for (AppSkin s : {AppSkin::defaultSkin, AppSkin::titanium, AppSkin::monochrome}) {
        // Skin and theme mode must both be in force before the palette is read and the controls
        // are made, since both take their colours from the current appearance.
        testsupport::run(skin.setSkin(s));
        for (bool dark : {false, true}) {
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            QCoreApplication::processEvents();
            const AppSkinPalette palette = AppearanceScope::current().palette();
            const AppThemeData themeData = AppTheme::current();
            // 24 cases in three skins and two brightnesses make 144 measurements. The check is an
            // EXPECT, so one run names every combination that falls short.
            for (const ContrastCase& c : cases()) {
                // A new backdrop for each case; leaving the loop body deletes it together with its
                // control. The sample is declared after it and so goes first.
                Backdrop host(c.background(palette, themeData));
                const Sample sample = c.make(&host);
                const double ratio = measuredTextContrast(&host, sample);
                EXPECT_GE(ratio, AppTheme::kMinTextContrast)
                    << c.name << " in skin " << int(s) << (dark ? " dark" : " light") << ": " << ratio;
            }
        }
    }
}

// The measure itself: grey on white is below the bar, black on white above.
TEST_F(ContrastKit, TheMeasureSeesWeakText)
{
    // By the WCAG formula 0xAA grey on white gives about 2.3:1 and black on white 21:1, one well
    // on each side of the bar.
    for (const auto& [ink, pass] : {std::pair{QColor(0xAA, 0xAA, 0xAA), false}, std::pair{QColor(Qt::black), true}}) {
        Backdrop host(Qt::white);
        auto* label = new QPushButton(QStringLiteral("Texto de prueba"), &host);
        label->setFlat(true);
        // Fixed colours and no border keep the skin out of this test: ink on white is all there is
        // to measure.
        label->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;background:white;border:none;font-size:14px;}").arg(ink.name()));
        const double ratio =
            measuredTextContrast(&host, {label, [label] { label->setText(QString(15, QLatin1Char(' '))); }});
        // Compared with the expected verdict in both directions, so a measure that passes
        // everything fails on the grey, and one that passes nothing fails on the black.
        EXPECT_EQ(ratio >= AppTheme::kMinTextContrast, pass) << ink.name().toStdString() << ": " << ratio;
    }
}

}  // namespace
