/*
 * Checks how a company's job categories are listed, repaired, reordered and edited, and what an
 * empty list shows. The fixture stores three categories without order fields and signs in the
 * owner; the test for a viewer signs in again as a supervisor before opening the screen. Screen
 * and rights are loaded asynchronously, so the tests wait for a visible or stored effect before
 * they compare. The editor sheet is tested directly as well, with its own service object and a
 * callback that reports a completed save.
 */
#include "async/report_failures.h"
#include "screens/company/categoria_editor_sheet.h"
#include "screens/company/gestion_categorias_screen.h"

#include "models/categoria_empresa.h"
#include "navigation/app_routes.h"
#include "services/company/categoria_service.h"
#include "support/async_test.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_text_field.h"
#include "widgets/state_chip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>

namespace {

// The three seeded categories are incomplete on purpose: none has "orden" or "sortOrder", "a" has
// only "activo" of the two active flags, and the colour of "r" ends in a character that is no hex
// digit.
class CategoriasScreenTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"admins", QVariantList{"boss", "sup"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E/categorias/c", {{"nombre", "Cocinero"}, {"color_hex", "#EF4444"}});
        put("empresas/E/categorias/a", {{"nombre", "Camarero"}, {"color_hex", "#3B82F6"}, {"activo", false}});
        put("empresas/E/categorias/r", {{"nombre", "Repartidor"}, {"color_hex", "#12345Z"}});
        signIn("boss");
    }

    // Waits for at least one card, so it suits only a company that has categories. Tests of the
    // empty list build their screen themselves.
    GestionCategoriasScreen* open()
    {
        auto* screen = show(new GestionCategoriasScreen(
            {.empresaId = testsupport::empresaId("E"), .empresaNombre = QStringLiteral("Eme")}));
        EXPECT_TRUE(testsupport::waitUntil([&] { return screen->loaded() && !screen->cards().isEmpty(); }));
        return screen;
    }
};

TEST_F(CategoriasScreenTest, ManagerSeesControlsAndTheListIsRepaired)
{
    GestionCategoriasScreen* screen = open();
    // open() waits for the list but not for the rights, and both the repair and the controls need
    // the rights.
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->puedeGestionar(); }));
    // The repair writes the twin keys; the list keeps the delivered order.
    ASSERT_TRUE(testsupport::waitUntil([&] { return read("empresas/E/categorias/r").contains("orden"); }));
    // The seed has "activo" false for this category; its twin "isActive" has to agree.
    EXPECT_FALSE(read("empresas/E/categorias/a").value("isActive").toBool());
    EXPECT_EQ(screen->cards().size(), 3);
    EXPECT_EQ(screen->cards().first()->findChildren<AppIconButton*>().size(), 4);
    EXPECT_TRUE(screen->floatingButton()->isVisible());

    // Moving the first card to the end renumbers in steps of 1000.
    const QStringList before = screen->shownIds();
    // Moves the card at index 0 to index 2: A, B, C becomes B, C, A. The places are numbered 1000,
    // 2000 and 3000, so the moved card is stored with 3000.
    testsupport::run(screen->_moveCategory(0, 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->shownIds() != before; }));
    EXPECT_EQ(screen->shownIds(), (QStringList{before[1], before[2], before[0]}));
    EXPECT_EQ(read("empresas/E/categorias/" + before[0]).value("sortOrder").toLongLong(), 3000);
}

TEST_F(CategoriasScreenTest, ViewerSeesCardsWithoutControlsAndWritesNothing)
{
    signIn("sup");
    GestionCategoriasScreen* screen = open();
    QApplication::processEvents();
    // The condition never holds, so this just lets events run for the given time. Everything
    // checked below is an absence, and a late control or write needs the chance to appear first.
    testsupport::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(screen->puedeGestionar());
    EXPECT_EQ(screen->cards().size(), 3);
    for (auto* card : screen->cards())
        EXPECT_TRUE(card->findChildren<AppIconButton*>().isEmpty());
    EXPECT_FALSE(screen->floatingButton()->isVisible());
    // The same document gains "orden" when the owner opens the screen; a viewer's visit must leave
    // it as it was.
    EXPECT_FALSE(read("empresas/E/categorias/r").contains("orden"));
}

TEST_F(CategoriasScreenTest, EditorDefaultsAndSave)
{
    auto service = std::make_shared<CategoriaService>(QStringLiteral("E"));
    // A new category starts with a default colour that belongs to no preset, hence the index -1.
    CategoriaEditorSheet fresh(service, std::nullopt, QStringLiteral("Eme"), QStringLiteral("es"), false, {});
    EXPECT_EQ(fresh.selectedPreset(), -1);
    EXPECT_EQ(CategoriaEmpresa::toHex(fresh.chosenColor().rgba()), "#6D39D9");

    // This map has no "color_hex", unlike the stored category, to show what the editor makes of a
    // missing colour.
    CategoriaEditorSheet edit(service, QVariantMap{{"id", "c"}, {"nombre", "Cocinero"}}, std::nullopt,
                              QStringLiteral("es"), true, {});
    EXPECT_TRUE(edit.editing());
    EXPECT_EQ(edit.selectedPreset(), 0) << "a missing colour reads as the first preset";

    bool told = false;
    auto* sheet = new CategoriaEditorSheet(service, std::nullopt, QStringLiteral("Eme"), QStringLiteral("es"), false,
                                           [&] { told = true; });
    // Puts a plain page in the navigator for the sheet to open over.
    show(new QWidget);
    // The sheet's task is handed off and not waited for, because the test has to go on typing and
    // saving while the sheet is open.
    async::reportingFailures(nav->showBottomSheet(sheet));
    // A name of blanks counts as empty: the save is refused and the callback stays silent. The
    // next name, "  Gerente ", is accepted and trimmed.
    sheet->nameField()->lineEdit()->setText("   ");
    sheet->save();
    EXPECT_FALSE(told);
    sheet->nameField()->lineEdit()->setText("  Gerente ");
    sheet->save();
    ASSERT_TRUE(testsupport::waitUntil([&] { return told; }));
    // Looks the category up by its trimmed name, which proves what was stored and that it was
    // stored once. No colour was picked, so the document carries the editor's default.
    const cloud::QuerySnapshot snap =
        testsupport::run(db->collection("empresas/E/categorias").whereEqualTo("nombre", "Gerente").get());
    ASSERT_EQ(snap.size(), 1);
    EXPECT_EQ(snap.docs()[0].data().value("color_hex"), "#6D39D9");
}

// An empty list shows example categories in the language of the screen,
// wrapped onto a second line where a narrow window needs it.
TEST_F(CategoriasScreenTest, EmptyListExamplesFollowTheLanguageAndFit)
{
    // Company F gets no category documents, and boss is made its owner so that the rights arrive
    // too.
    put("empresas/F", {{"superAdminUid", "boss"}});
    auto* screen =
        show(new GestionCategoriasScreen({.empresaId = testsupport::empresaId("F"), .empresaNombre = QStringLiteral("Efe")}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->loaded() && screen->puedeGestionar(); }));
    for (const char* code : {"es", "de", "pt", "ar"}) {
        const QString lang = QString::fromLatin1(code);
        testsupport::run(language.cambiarIdioma(lang));
        for (const QSize size : {QSize(1080, 820), QSize(360, 740)}) {
            SCOPED_TRACE(std::string(code) + " " + std::to_string(size.width()));
            window->resize(size);
            settle();
            QStringList shown;
            for (StateChip* chip : screen->findChildren<StateChip*>()) {
                if (!chip->isVisibleTo(window.get()))
                    continue;
                shown << chip->text();
                // The chip's rectangle is moved into window coordinates, since its own position is
                // relative to its parent. At a width of 360 it must lie between x 0 and 359.
                const QRect inWindow(chip->mapTo(window.get(), QPoint()), chip->size());
                EXPECT_TRUE(window->rect().contains(inWindow)) << chip->text().toStdString();
                // A chip can lie inside the window and still be squeezed; below its size hint the
                // text would not have its full room.
                EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
            }
            // Compares order and number as well as the words, so a chip left over from the
            // previous language would fail.
            EXPECT_EQ(shown, AppTexts::ejemplosCategorias(lang));
        }
    }
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
}

// The screen in light and dark, Spanish and Arabic, desktop and narrow, for
// a person to look at; only when KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(CategoriasScreenTest, Screenshots)
{
    const QString shots = screenshotDir();
    if (shots.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    GestionCategoriasScreen* screen = open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->puedeGestionar(); }));
    grabAll(QStringLiteral("categorias"));
    // The task is not waited for, because the editor has to be still open when the window is
    // grabbed.
    async::reportingFailures(
        screen->abrirDialog(QVariantMap{{"id", "c"}, {"nombre", "Cocinero"}, {"color_hex", "#EF4444"}}));
    QApplication::processEvents();
    window->grab().save(shots + QStringLiteral("/categorias_editor.png"));
    put("empresas/F", {{"superAdminUid", "boss"}});
    auto* empty =
        new GestionCategoriasScreen({.empresaId = testsupport::empresaId("F"), .empresaNombre = QStringLiteral("Efe")});
    nav->replaceAll(empty);
    testsupport::waitUntil([&] { return empty->loaded() && empty->puedeGestionar(); });
    testsupport::waitUntil([] { return false; }, 500);  // past the page transition
    window->grab().save(shots + QStringLiteral("/categorias_empty.png"));
    grabAll(QStringLiteral("categorias_empty"));
}

}  // namespace
