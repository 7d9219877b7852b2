// The work-zone picker as an owner left it on the road: a zone changed with
// auto-save off and dropped by the back arrow without a word, mode buttons
// without their icons, no hint band under the chosen mode on a wide window,
// and fields without their icons.

#include "support/map_screen_fixture.h"

#include "screens/maps/mapa_selector_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_text_field.h"
#include "widgets/segmented_control.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace {

class ZonePickerRoadTest : public MapScreenFixture {
protected:
    void SetUp() override
    {
        MapScreenFixture::SetUp();
        ownedBy("A", {{"nombre", "Talleres Norte"},
                      {"zona_trabajo", "Centro"},
                      {"latitud_centro", 40.4168},
                      {"longitud_centro", -3.7038},
                      {"radio_km", 2}});
    }
    MapaSelectorScreen* open(QCoro::Task<QVariant>* result)
    {
        auto* screen = push<MapaSelectorScreen>(
            MapaSelectorScreenArgs{.empresaId = testsupport::empresaId("A"), .empresaNombre = "Talleres Norte"},
            result);
        EXPECT_NE(screen, nullptr);
        testsupport::run(screen->cargado());
        return screen;
    }
    AppDialog* shownDialog()
    {
        for (AppDialog* d : host.findChildren<AppDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
};

// With auto-save off a changed radius is not stored: leaving asks first;
// staying keeps it, leaving stores nothing.
TEST_F(ZonePickerRoadTest, AnUnsavedZoneIsNotDroppedWithoutAWord)
{
    QCoro::Task<QVariant> result;
    MapaSelectorScreen* s = open(&result);
    s->setAutoGuardado(false);
    s->deslizadorRadio()->setValue(10);
    EXPECT_DOUBLE_EQ(s->radioKm(), 5.0);
    s->goBack();
    AppDialog* ask = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (ask = shownDialog()) != nullptr; })) << "left without a word";
    ask->actionButtons().first()->click();
    testsupport::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(result.isReady());
    EXPECT_EQ(navigator->topPage(), s);
    s->goBack();
    ASSERT_TRUE(testsupport::waitUntil([&] { return (ask = shownDialog()) != nullptr; }));
    ask->actionButtons().last()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.isReady(); }));
    EXPECT_DOUBLE_EQ(read(QStringLiteral("empresas/A")).value("radio_km").toDouble(), 2.0);
}

// The three mode buttons carry their icons; from 1000 px a hint band under
// them holds the hint card under the chosen mode; the zone name and radius
// fields have their icons in front.
TEST_F(ZonePickerRoadTest, ModesHintBandAndFieldIcons)
{
    host.resize(1200, 900);
    QCoro::Task<QVariant> result;
    MapaSelectorScreen* s = open(&result);
    auto* modes = s->findChild<SegmentedControl*>();
    ASSERT_TRUE(modes);
    ASSERT_EQ(modes->icons().size(), 3);
    for (AppTextField* f : {s->campoNombre(), s->campoRadio()}) {
        bool leading = false;
        for (QAction* a : f->lineEdit()->actions())
            leading = leading || !a->icon().isNull();
        EXPECT_TRUE(leading) << f->label().toStdString();
    }
    QWidget* band = s->findChild<QWidget*>(QStringLiteral("hintBand"));
    ASSERT_TRUE(band);
    QWidget* card = band->findChild<QWidget*>(QStringLiteral("hintCard"));
    ASSERT_TRUE(card);
    testsupport::waitForStillLook(&host);
    EXPECT_EQ(band->height(), 98);
    const auto settledX = [&] {
        testsupport::waitForStillLook(&host);
        return card->geometry().center().x();
    };
    // ajustarRadio, moverMapa, moverRadio: left, centre, right of the band.
    s->setModo(MapaSelectorScreen::ModoMapa::ajustarRadio);
    const int left = settledX();
    s->setModo(MapaSelectorScreen::ModoMapa::moverMapa);
    const int centre = settledX();
    s->setModo(MapaSelectorScreen::ModoMapa::moverRadio);
    const int right = settledX();
    EXPECT_LT(left, centre);
    EXPECT_LT(centre, right);
    EXPECT_NEAR(centre, band->width() / 2, 2);
    const int w = card->width();
    EXPECT_GE(w, 220);
    EXPECT_LE(w, 420);

    // Below 1000 px the card spans the width under the modes.
    host.resize(800, 900);
    testsupport::waitForStillLook(&host);
    EXPECT_GE(s->findChild<QWidget*>(QStringLiteral("hintCard"))->width(), modes->width() - 2);
}

// The picker's modes, hint band and fields in every look, for a person to
// look at.
TEST_F(ZonePickerRoadTest, Grabs)
{
    const QString folder = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QCoro::Task<QVariant> result;
    MapaSelectorScreen* s = open(&result);
    s->setModo(MapaSelectorScreen::ModoMapa::moverMapa);
    eachLook([&](const QString& look) {
        host.grab().save(folder + QStringLiteral("/road_zone_top_") + look + QStringLiteral(".png"));
        auto* scroll = s->findChild<QScrollArea*>();
        scroll->ensureWidgetVisible(s->campoRadio(), 0, 200);
        testsupport::waitForStillLook(&host);
        host.grab().save(folder + QStringLiteral("/road_zone_fields_") + look + QStringLiteral(".png"));
        scroll->verticalScrollBar()->setValue(0);
    });
}

}  // namespace
