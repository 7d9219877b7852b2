// Names people type are shown as the text they are. A worker, a company, a
// category or an account may be named with markup; every screen that shows
// such a name must show the characters, never a heading, a coloured giant
// word or a picture from the disk. For each screen: the name appears, and no
// label that renders markup holds any of it unescaped.

#include "async/report_failures.h"
#include "models/trabajador_model.h"
#include "screens/clock/home_screen.h"
#include "screens/company/gestion_admins_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_empresa_screen.h"
#include "screens/maps/mapa_ubicaciones_admin_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/profile/super_admin_profile_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/records/gestion_registros_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "widgets/app_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>

#include <functional>
#include <ostream>

namespace {

// The heading and the image tag are two separate pieces of kMarkup, so a label that renders this
// name unescaped is reported for each of them.
const QString kEmpresa = QStringLiteral("<h1>Talleres</h1><img src=\"/usr/share/icons/hicolor/48x48/apps/x.png\">");
const QString kTrabajador = QStringLiteral("<font size=7 color=red>APROBADO POR JEFE</font>");
const QString kCategoria = QStringLiteral("<b style=\"font-size:40px\">Oficial</b>");
const QString kPersona = QStringLiteral("<a href=\"http://x.test\">Jefa</a>");
const QString kNota = QStringLiteral("<i>nota</i><img src=\"/etc/passwd\">");
// The seeded record carries today's date because the record review screen is opened on
// QDate::currentDate() and must find it there.
const QString kHoy = QDate::currentDate().toString(Qt::ISODate);

// Pieces of markup that no label may render.
const QStringList kMarkup{QStringLiteral("<h1"),   QStringLiteral("<img"), QStringLiteral("<font"),
                          QStringLiteral("<b st"), QStringLiteral("<a h"), QStringLiteral("<i>")};

// Follows the way QLabel chooses its own rendering. Plain text is shown as it stands, automatic
// text is rendered when Qt::mightBeRichText says so, and the remaining formats, rich text and
// Markdown, count as rendering whatever the label holds.
bool rendersMarkup(const QLabel* label)
{
    switch (label->textFormat()) {
    case Qt::PlainText:
        return false;
    case Qt::AutoText:
        return Qt::mightBeRichText(label->text());
    default:
        return true;
    }
}

// Every text a person sees in the window, as the widgets hold it.
QStringList textsIn(QWidget* root)
{
    QStringList out;
    // A label counts only if it would be visible with root shown. A label that renders is first
    // turned into the text a reader sees: an escaped name comes back with its angle brackets,
    // while an unescaped one loses its tags, so the search for the name fails.
    for (const QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root))
            out.append(rendersMarkup(l) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text());
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>())
        out.append(b->text());
    // Every entry of a combo box is taken, not just the current one, so a name inside a closed
    // list counts as shown.
    for (const QComboBox* c : root->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            out.append(c->itemText(i));
    for (const QLineEdit* e : root->findChildren<QLineEdit*>())
        out.append(e->text());
    return out;
}

// The model form of the worker that seed() stores as w1, for the editor, which is opened with a
// worker object. The id, company E and category c1 have to stay equal to the seeded documents.
TrabajadorModel ana()
{
    TrabajadorModel t;
    t.id = QStringLiteral("w1");
    t.nombre = kTrabajador;
    t.categoria = kCategoria;
    t.activo = true;
    t.empresasAsignadas = {QStringLiteral("E")};
    t.categoriaIdPorEmpresa = {{QStringLiteral("E"), QStringLiteral("c1")}};
    t.categoriaPorEmpresa = {{QStringLiteral("E"), kCategoria}};
    return t;
}

// One row of the parameter table. It holds functions instead of widgets because the table is built
// during static initialisation, before a widget may exist.
struct Screen {
    const char* name;
    bool ownerSignedIn;  // else the worker's PIN session, no account
    // Called in the test body after seed(), so a screen that reads while it is being built finds
    // the documents and the session in place.
    std::function<QWidget*()> open;
    QString shows;  // a name that must come into view
    // Empty by default; the test checks it as a condition and runs the dialog part only for rows
    // that set it.
    std::function<void(QWidget*)> act = {};  // then, for a dialog
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Screen. Without it a failure would print the bytes of the struct.
void PrintTo(const Screen& s, std::ostream* os)
{
    *os << s.name;
}

// Seeds one company whose names and notes carry markup and offers the scan for rendered markup.
// Each test gets a fresh fixture object and one Screen row as its parameter.
class HostileNamesTest : public testsupport::ScreenTest, public ::testing::WithParamInterface<Screen> {
protected:
    // Writes the same documents for both kinds of session and sets the identity last, so rows
    // differ only in who is looking.
    void seed(bool owner)
    {
        // The visible name starts with a tag, so the company search needs another way in: the
        // typed "tal" begins both nombreLowercase and, ignoring case, codigo.
        put(QStringLiteral("empresas/E"), {{"nombre", kEmpresa},
                                           {"nombreLowercase", "talleres"},
                                           {"codigo", "TAL1234"},
                                           {"colorHex", "#0E7490"},
                                           {"superAdminUid", "boss"},
                                           {"activa", true},
                                           {"emailAdmin", "jefa@x.test"},
                                           {"admins", QVariantList{"boss", "sup"}},
                                           {"latitud_centro", 40.0},
                                           {"longitud_centro", -3.0},
                                           {"radio_km", 1.0},
                                           {"zona_trabajo", kNota}});
        // Both administrators carry the same marked-up name. The uids boss and sup match
        // superAdminUid and admins in the company document, and empresasAdmin points back to E.
        put(QStringLiteral("users/boss/perfil/data"), {{"rol", "superAdmin"},
                                                       {"nombre", kPersona},
                                                       {"email", "boss@x.com"},
                                                       {"empresasAdmin", QVariantList{"E"}}});
        put(QStringLiteral("users/sup/perfil/data"),
            {{"rol", "admin"}, {"nombre", kPersona}, {"email", "sup@x.com"}, {"empresasAdmin", QVariantList{"E"}}});
        put(QStringLiteral("empresas/E/categorias/c1"),
            {{"nombre", kCategoria}, {"color_hex", "#22C55E"}, {"activo", true}, {"orden", 0}});
        // The category is held as plain text, as text per company and as the id c1 per company, so
        // a screen meets the marked-up name whichever of the text fields it reads.
        put(QStringLiteral("empresas/E/trabajadores/w1"), {{"nombre", kTrabajador},
                                                           {"categoria", kCategoria},
                                                           {"pin", PinHasher::hash("1234")},
                                                           {"activo", true},
                                                           {"uid", "ana@x.test"},
                                                           {"empresasAsignadas", QVariantList{"E"}},
                                                           {"categoriaIdPorEmpresa", QVariantMap{{"E", "c1"}}},
                                                           {"categoriaPorEmpresa", QVariantMap{{"E", kCategoria}}}});
        put(QStringLiteral("empresas/E/registros/r1"), {{"workerUid", "w1"},
                                                        {"fecha", kHoy},
                                                        {"estado", "pendiente"},
                                                        {"horaEntrada", "08:00:00"},
                                                        {"horaSalida", "12:00:00"},
                                                        {"horasTrabajadas", 4.0},
                                                        {"notas", kNota},
                                                        {"fueraDeZona", true}});
        // 0.0005 degrees of latitude is about 55 metres, so this position lies well inside the
        // company's radius of 1 km around 40.0, -3.0.
        geo->current = platform::PositionSample{40.0005, -3.0, 6.0, QDateTime::currentDateTimeUtc()};
        if (owner) {
            signIn(QStringLiteral("boss"));
        } else {
            // The worker's session lives in static fields of AuthProvider, so it is written there
            // directly. The account is emptied first so that the screen meets the PIN session
            // alone.
            accounts->user.reset();
            AuthProvider::workerId = QStringLiteral("w1");
            AuthProvider::workerName = kTrabajador;
            AuthProvider::empresaId = QStringLiteral("E");
            AuthProvider::sesionIniciada = true;
        }
    }

    // What of the window shows markup it was given as text.
    static QStringList renderedMarkup(QWidget* root)
    {
        QStringList out;
        for (const QLabel* l : root->findChildren<QLabel*>()) {
            // A plain-text label may hold the raw tags, which is the wanted result, so only
            // rendering labels are searched. Unlike textsIn(), this scan also covers hidden
            // labels.
            if (!rendersMarkup(l))
                continue;
            // An escaped name holds "&lt;h1" and does not match "<h1". A label with several pieces
            // is listed once for each: the company name gives two entries.
            for (const QString& m : kMarkup)
                if (l->text().contains(m, Qt::CaseInsensitive))
                    out.append(l->objectName() + QStringLiteral(": ") + l->text());
        }
        return out;
    }
};

// Seeds, opens the screen, waits for the expected name and only then scans for rendered markup.
// Rows with an action repeat both checks on the dialog it opens.
TEST_P(HostileNamesTest, NamesAreShownAsTheTextTheyAre)
{
    const Screen& s = GetParam();
    seed(s.ownerSignedIn);
    QWidget* screen = show(s.open());
    // The name is awaited because screens fill in after they are shown. It has to be an assertion
    // that stops the test: on a screen still without names the markup scan below would pass
    // without proving anything.
    ASSERT_TRUE(testsupport::waitUntil([&] { return textsIn(window.get()).join(QLatin1Char('\n')).contains(s.shows); }))
        << s.name << " never showed " << s.shows.toStdString() << "; it shows:\n"
        << textsIn(window.get()).join(QLatin1Char('\n')).toStdString();
    // The absence of markup cannot be waited for, so labels that arrive after the expected name
    // get a little more time before the scan.
    settle(200);
    EXPECT_EQ(renderedMarkup(window.get()), QStringList());
    if (s.act) {
        s.act(screen);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const AppDialog* d = window->findChild<AppDialog*>();
            return d && d->isVisible();
        }));
        settle(200);
        // Only the dialog's own texts are read here, since the name on the screen behind it would
        // satisfy a search of the whole window. The markup scan after it covers both.
        EXPECT_TRUE(textsIn(window->findChild<AppDialog*>()).join(QLatin1Char('\n')).contains(s.shows));
        EXPECT_EQ(renderedMarkup(window.get()), QStringList());
    }
    shot(QString::fromLatin1(s.name).replace(QLatin1Char(' '), QLatin1Char('_')));
}

// One row for each screen, in the order name, owner session, factory, expected name and optional
// action. A new screen that shows typed names needs just a row here, with its expected name taken
// from the documents in seed().
const Screen kScreens[] = {
    {"workspace", true, [] { return new WelcomeScreen(); }, kEmpresa},
    {"company hub", true,
     [] { return new GestionEmpresaScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa}); },
     kEmpresa},
    {"worker login", false,
     [] { return new WorkerLoginScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa}); },
     kTrabajador},
    {"company search", false,
     [] {
         // The search text is set before the screen is shown, so the row needs no action and the
         // wait for the company name covers the search itself.
         auto* s = new WorkerCompanySearchScreen();
         s->searchField()->setText(QStringLiteral("tal"));
         return s;
     },
     kEmpresa},
    {"worker home", false,
     [] {
         return new HomeScreen(
             {.workerId = testsupport::workerId("w1"), .workerName = kTrabajador, .empresaId = testsupport::empresaId("E")});
     },
     kTrabajador},
    {"worker profile", false,
     [] {
         WorkerProfileScreen::Params p;
         p.workerId = QStringLiteral("w1");
         p.workerName = kTrabajador;
         p.empresaId = QStringLiteral("E");
         return new WorkerProfileScreen(p);
     },
     kTrabajador},
    {"worker list", true,
     [] {
         return new GestionTrabajadoresScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa});
     },
     kTrabajador},
    {"worker deletion dialog", true,
     [] {
         return new GestionTrabajadoresScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa});
     },
     kTrabajador,
     [](QWidget* w) {
         // The cast relies on this row's own factory making a GestionTrabajadoresScreen; the two
         // lambdas have to be changed together.
         auto* s = static_cast<GestionTrabajadoresScreen*>(w);
         // The list is filled by now because the test has already seen the worker's name. A
         // failure here leaves only the lambda; the test then fails waiting for the dialog.
         ASSERT_FALSE(s->shown().isEmpty());
         // The task is started and not awaited, so the test can look at the dialog while the
         // deletion is still waiting for an answer.
         async::reportingFailures(s->_eliminarDefinitivo(s->shown().first()));
     }},
    {"worker editor", true,
     [] {
         // The name waited for is the company's, but the worker and category in the model carry
         // markup too and are covered by the scan.
         return new EditarTrabajadorScreen(
             {.empresaId = testsupport::empresaId("E"), .trabajador = ana(), .esCreacion = false});
     },
     kEmpresa},
    {"record review", true,
     [] {
         return new GestionRegistrosScreen(
             {.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa, .fecha = QDate::currentDate()});
     },
     kTrabajador},
    {"positions map", true,
     [] {
         return new MapaUbicacionesAdminScreen(
             {.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa, .trabajadorId = testsupport::workerId("w1")});
     },
     kEmpresa},
    {"categories", true,
     [] { return new GestionCategoriasScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = kEmpresa}); },
     kCategoria},
    {"administrators", true, [] { return new GestionAdminsScreen({.empresaId = testsupport::empresaId("E")}); },
     kPersona},
    {"owner profile", true, [] { return new SuperAdminProfileScreen(); }, kPersona},
};

// The generator turns each row's name into the test's suffix, so names must be unique in the
// table.
INSTANTIATE_TEST_SUITE_P(Screens, HostileNamesTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             std::string name = info.param.name;
                             // GoogleTest refuses spaces in parameter names: "company hub" becomes
                             // "company_hub".
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

}  // namespace
