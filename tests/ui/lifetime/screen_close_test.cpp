// Screens closed while their work waits on the store. For each screen and
// each store call its work makes, the call is held, the screen is destroyed
// there, and the call is let go: whatever resumes (the screen's coroutine,
// the service it called, the state it owned) must not touch what went with
// the screen. Run under AddressSanitizer, a service freed under its own
// waiting coroutine is reported here.

#include "async/report_failures.h"
#include "models/trabajador_model.h"
#include "screens/clock/home_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/profile/super_admin_profile_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/records/gestion_registros_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "services/location_service.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "support/held_backend.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "widgets/app_dialog.h"
#include "widgets/brand_button.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <ostream>
#include <string>

namespace {

const QString kHoy = QDate::currentDate().toString(Qt::ISODate);

TrabajadorModel ana()
{
    TrabajadorModel t;
    t.id = QStringLiteral("w1");
    t.nombre = QStringLiteral("Ana Ruiz");
    t.categoria = QStringLiteral("Oficial");
    t.activo = true;
    t.empresasAsignadas = {QStringLiteral("E")};
    t.categoriaIdPorEmpresa = {{QStringLiteral("E"), QStringLiteral("c1")}};
    t.categoriaPorEmpresa = {{QStringLiteral("E"), QStringLiteral("Oficial")}};
    return t;
}

class ScreenCloseTest;

// One screen and one piece of its work: the work starts as the screen opens
// unless `act` starts it afterwards. `signedIn` false opens it with no
// account, as a worker's device would be.
struct Case {
    const char* name;
    std::function<QWidget*()> open;
    std::function<void(ScreenCloseTest&, QWidget*)> act;
    bool signedIn = true;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ScreenCloseTest : public testsupport::ScreenTest, public ::testing::WithParamInterface<Case> {
public:
    // A fresh store for one opening of a screen; it stays the registered
    // store while it lives.
    struct Round {
        std::shared_ptr<testsupport::HeldBackend> backend = std::make_shared<testsupport::HeldBackend>();
        std::shared_ptr<cloud::Database> db = cloud::Database::create(backend);
        platform::ScopedService<cloud::Database> registered{db};
    };

    // Opens the case's screen on a fresh store and, when `closeAt` > 0, holds
    // the closeAt-th store call of its work, destroys the screen while that
    // call waits and lets the store answer. Returns how many store calls the
    // work made with nothing held, or whether the held call came. (Work on
    // a timer may start later than the counting looks, so a round may find
    // the work over before its call.)
    int runRound(const Case& c, int closeAt)
    {
        Round round;
        db = round.db;
        seed(c.signedIn);
        testsupport::HeldBackend& store = *round.backend;

        int base = store.calls();
        if (!c.act && closeAt > 0)
            store.holdFrom(base + closeAt);
        QPointer<QWidget> screen = show(c.open());
        if (c.act) {
            EXPECT_TRUE(quiet(store)) << "the screen did not finish opening";
            base = store.calls();
            if (closeAt > 0)
                store.holdFrom(base + closeAt);
            c.act(*this, screen);
        }
        EXPECT_TRUE(quiet(store)) << "the work did not come to its end or to the held call";
        if (closeAt == 0) {
            const int made = store.calls() - base;
            asked_ = store.asked().mid(base);
            delete screen.data();
            quiet(store);
            return made;
        }
        const bool held = store.waiting() > 0;
        delete screen.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.release();
        EXPECT_TRUE(quiet(store)) << "the work did not end after the screen closed";
        return held ? 1 : 0;
    }

    QStringList asked_;  // the store calls of the work, with nothing held

    // Answers the dialog on top with its last action (the confirming one).
    void confirmDialog()
    {
        AppDialog* dialog = nullptr;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (dialog = window->findChild<AppDialog*>()) != nullptr && dialog->isVisible(); }));
        dialog->actionButtons().last()->click();
    }

private:
    // The company's owner, one worker with a PIN, a category, a record today.
    void seed(bool signedIn)
    {
        AuthProvider::resetForTesting();
        LocationService::invalidarCacheEmpresa();
        put(QStringLiteral("empresas/E"),
            {{"nombre", "Talleres Norte"}, {"nombreLowercase", "talleres norte"}, {"codigo", "TAL1234"},
             {"colorHex", "#0E7490"}, {"superAdminUid", "boss"}, {"activa", true}, {"latitud_centro", 40.0},
             {"longitud_centro", -3.0}, {"radio_km", 1.0}, {"zona_trabajo", "Nave"}});
        put(QStringLiteral("users/boss/perfil/data"),
            {{"rol", "superAdmin"}, {"nombre", "Jefa"}, {"empresasAdmin", QVariantList{"E"}}});
        put(QStringLiteral("empresas/E/categorias/c1"),
            {{"nombre", "Oficial"}, {"color_hex", "#22C55E"}, {"activo", true}, {"orden", 0}});
        put(QStringLiteral("empresas/E/trabajadores/w1"),
            {{"nombre", "Ana Ruiz"}, {"categoria", "Oficial"}, {"categoriaId", "c1"}, {"pin", PinHasher::hash("1234")},
             {"activo", true}, {"empresasAsignadas", QVariantList{"E"}}});
        put(QStringLiteral("empresas/E/registros/r1"),
            {{"workerUid", "w1"}, {"fecha", kHoy}, {"estado", "aprobado"}, {"horaEntrada", "08:00:00"},
             {"horaSalida", "12:00:00"}, {"horasTrabajadas", 4.0}});
        geo->current = platform::PositionSample{40.0005, -3.0, 6.0, QDateTime::currentDateTimeUtc()};
        if (signedIn)
            signIn(QStringLiteral("boss"));
        else
            accounts->user.reset();
    }

    // Every store call made so far has been answered or is held, and a few
    // turns of the event loop (zero timers, queued signals) start no other.
    static bool quiet(testsupport::HeldBackend& store)
    {
        for (int still = 0; still < 3;) {
            const int before = store.calls();
            if (!testsupport::waitUntil([&] { return store.running() == store.waiting(); }))
                return false;
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            still = store.calls() == before && store.running() == store.waiting() ? still + 1 : 0;
        }
        return true;
    }
};

const Case kCases[] = {
    {"worker list opening",
     [] {
         return new GestionTrabajadoresScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres"});
     },
     {}},
    {"worker list deactivating a worker",
     [] {
         return new GestionTrabajadoresScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres"});
     },
     [](ScreenCloseTest& t, QWidget* w) {
         auto* s = static_cast<GestionTrabajadoresScreen*>(w);
         ASSERT_FALSE(s->shown().isEmpty());
         async::reportingFailures(s->_toggleActivo(s->shown().first()));
         t.confirmDialog();
     }},
    {"worker editor opening",
     [] {
         return new EditarTrabajadorScreen(
             {.empresaId = testsupport::empresaId("E"), .trabajador = ana(), .esCreacion = false});
     },
     {}},
    {"worker editor saving",
     [] {
         return new EditarTrabajadorScreen(
             {.empresaId = testsupport::empresaId("E"), .trabajador = ana(), .esCreacion = false});
     },
     [](ScreenCloseTest&, QWidget* w) {
         auto* s = static_cast<EditarTrabajadorScreen*>(w);
         ASSERT_GT(s->categoriaCombo()->count(), 1);
         s->categoriaCombo()->setCurrentIndex(1);
         emit s->categoriaCombo()->activated(1);
         s->nombreField()->setText(QStringLiteral("Ana María Ruiz"));
         async::reportingFailures(s->_guardar());
     }},
    {"worker login opening",
     [] { return new WorkerLoginScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres"}); },
     {},
     false},
    {"worker login with a PIN",
     [] { return new WorkerLoginScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres"}); },
     [](ScreenCloseTest&, QWidget* w) {
         auto* s = static_cast<WorkerLoginScreen*>(w);
         ASSERT_GT(s->workerList()->count(), 0);
         s->workerList()->setCurrentIndex(0);
         emit s->workerList()->activated(0);
         s->pinField()->setText(QStringLiteral("1234"));
         s->mainButton()->click();
     },
     false},
    {"company search suggestions", [] { return new WorkerCompanySearchScreen(); },
     [](ScreenCloseTest&, QWidget* w) {
         static_cast<WorkerCompanySearchScreen*>(w)->searchField()->setText(QStringLiteral("tal"));
     },
     false},
    {"company search by code", [] { return new WorkerCompanySearchScreen(); },
     [](ScreenCloseTest&, QWidget* w) {
         QLineEdit* field = static_cast<WorkerCompanySearchScreen*>(w)->searchField();
         field->blockSignals(true);
         field->setText(QStringLiteral("TAL1234"));
         field->blockSignals(false);
         emit field->returnPressed();
     },
     false},
    {"monthly report opening",
     [] {
         return new ReporteMensualScreen({.empresaId = testsupport::empresaId("E"),
                                          .trabajadorId = testsupport::workerId("w1"),
                                          .trabajadorNombre = "Ana Ruiz"});
     },
     {}},
    {"record review opening",
     [] {
         return new GestionRegistrosScreen(
             {.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres", .fecha = QDate::currentDate()});
     },
     {}},
    {"worker home opening",
     [] {
         AuthProvider::workerId = QStringLiteral("w1");
         AuthProvider::empresaId = QStringLiteral("E");
         return new HomeScreen(
             {.workerId = testsupport::workerId("w1"), .workerName = "Ana", .empresaId = testsupport::empresaId("E")});
     },
     {},
     false},
    {"workspace opening", [] { return new WelcomeScreen(); }, {}},
    {"worker profile opening",
     [] {
         WorkerProfileScreen::Params p;
         p.workerId = QStringLiteral("w1");
         p.workerName = QStringLiteral("Ana Ruiz");
         p.empresaId = QStringLiteral("E");
         return new WorkerProfileScreen(p);
     },
     {}},
    {"owner profile opening", [] { return new SuperAdminProfileScreen(); }, {}},
    {"categories opening",
     [] {
         return new GestionCategoriasScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Talleres"});
     },
     {}},
};

TEST_P(ScreenCloseTest, ClosingAtEveryStoreCallOfTheWorkLeavesNothingBehind)
{
    const Case& c = GetParam();
    const int calls = runRound(c, 0);
    ASSERT_GT(calls, 0) << "the work made no store call, so closing tested nothing";
    int closedWhileWaiting = 0;
    for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE(k);
        closedWhileWaiting += runRound(c, k);
    }
    // Nearly every call the counting saw was held while the screen closed.
    EXPECT_GE(closedWhileWaiting, calls - 1) << "store calls of the work:\n  "
                                             << asked_.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenCloseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

}  // namespace
