// The administrator workspace as its account sees it: the access figure
// names a supervisor as one (the company-independent rights name no
// company), the counts read with the language's plural forms, and a logout
// that this device cannot remember stays signed in and says so.

#include "screens/onboarding/welcome_screen.h"
#include "screens/role_selection_screen.h"
#include "services/onboarding/workspace_data.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

#include "support/async_test.h"
#include "support/screen_test.h"
#include "widgets/app_dialog.h"
#include "widgets/toast_service.h"

#include <QLabel>
#include <QPushButton>

namespace {

using testsupport::run;

// Preferences whose writes stop reaching the disk when `failing` is set.
class BrokenDiskPreferences final : public platform::PreferencesStore {
public:
    bool failing = false;
    platform::MemoryPreferencesStore inner;

    QVariant value(const QString& key) const override
    {
        return inner.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        inner.setValue(key, value);
    }
    void remove(const QString& key) override
    {
        inner.remove(key);
    }
    bool contains(const QString& key) const override
    {
        return inner.contains(key);
    }
    QStringList keys() const override
    {
        return inner.keys();
    }
    void clear() override
    {
        inner.clear();
    }
    bool sync() override
    {
        return !failing;
    }
};

class WorkspaceAccessTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        AuthProvider::resetForTesting();
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"activo", true}});
        put("empresas/F", {{"nombre", "Efe"}, {"superAdminUid", "boss"}, {"activo", true}});
        for (const char* w : {"a", "b", "c"})
            put(QStringLiteral("empresas/E/trabajadores/") + w, {{"activo", true}, {"nombre", w}});
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        ScreenTest::TearDown();
    }

    WelcomeScreen* openWorkspace()
    {
        auto* welcome = show(new WelcomeScreen);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
        settle();
        return welcome;
    }

    static QString figure(QWidget* screen, const char* name)
    {
        auto* box = screen->findChild<QWidget*>(QLatin1String(name));
        auto* value = box ? box->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
        return value ? value->text() : QString();
    }

    static QStringList captions(QWidget* screen, const char* name)
    {
        QStringList out;
        if (auto* box = screen->findChild<QWidget*>(QLatin1String(name)))
            for (auto* label : box->findChildren<QLabel*>())
                if (label->objectName() != QLatin1String("value"))
                    out << label->text();
        return out;
    }
};

TEST_F(WorkspaceAccessTest, AccessFigureNamesTheRoleTheProfileGives)
{
    const struct {
        const char* role;
        QVariantList admin;
        QString access;
        bool supervisor;
    } cases[] = {
        {"superAdmin", {"E"}, AppTexts::superAdmin("es"), true}, {"admin", {}, AppTexts::supervisor("es"), true},
        {"worker", {"E"}, AppTexts::supervisor("es"), true},     {"worker", {" "}, AppTexts::trabajador("es"), false},
        {"worker", {}, AppTexts::trabajador("es"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + std::to_string(c.admin.size()));
        put("users/u1/perfil/data", {{"rol", c.role}, {"empresasAdmin", c.admin}});
        signIn("u1");
        WorkspaceData data;
        run(data._cargarRol());
        EXPECT_EQ(data.esSupervisor(), c.supervisor);
        auto* welcome = openWorkspace();
        EXPECT_EQ(figure(welcome, "statAcceso"), c.access);
    }
}

TEST_F(WorkspaceAccessTest, QuickWorkerModeAsksAboutTheSessionCompany)
{
    put("users/u1/perfil/data", {{"rol", "worker"}, {"empresasAdmin", QVariantList{"E"}}});
    signIn("u1");
    WorkspaceData data;
    run(data._cargarRol());
    const struct {
        std::optional<QString> empresa;
        bool offered;
    } cases[] = {{QStringLiteral("E"), true}, {QStringLiteral("F"), false}, {QStringLiteral("  "), false}, {{}, false}};
    for (const auto& c : cases) {
        AuthProvider::empresaId = c.empresa;
        EXPECT_EQ(data.canQuickOpenWorkerMode(), c.offered) << c.empresa.value_or("none").toStdString();
    }
}

TEST_F(WorkspaceAccessTest, CountsTakeThePluralFormOfTheLanguage)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E", "F"}}});
    signIn("boss");
    auto* welcome = openWorkspace();
    ASSERT_TRUE(testsupport::waitUntil([&] { return welcome->data().totalTrabajadores() == 3; }));
    const struct {
        const char* lang;
        QString empresas, trabajadores;
    } cases[] = {
        {"es", "empresas", "trabajadores"},
        {"ru", "компании", "сотрудника"},
        {"sk", "companies", "pracovníci"},
    };
    for (const auto& c : cases) {
        run(language.cambiarIdioma(QString::fromLatin1(c.lang)));
        settle();
        EXPECT_TRUE(captions(welcome, "statEmpresas").contains(c.empresas)) << c.lang;
        EXPECT_TRUE(captions(welcome, "statTrabajadores").contains(c.trabajadores)) << c.lang;
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
}

TEST_F(WorkspaceAccessTest, LogoutThatCannotBeRememberedStaysSignedInAndSaysSo)
{
    put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
    signIn("boss");
    auto disk = std::make_shared<BrokenDiskPreferences>();
    platform::ScopedService<platform::PreferencesStore> installed(disk);
    run(AuthProvider::guardarSesionSuperAdmin(QStringLiteral("boss")));
    auto* welcome = openWorkspace();

    const auto logout = [&] {
        welcome->findChild<QPushButton*>(QStringLiteral("logoutChip"))->click();
        AppDialog* dialog = nullptr;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (auto* d : window->findChildren<AppDialog*>())
                if (d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->messageLabel()->text(), QStringLiteral("¿Seguro que deseas cerrar sesión?"));
        dialog->actionButtons().value(1)->click();
    };

    disk->failing = true;
    logout();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ToastService::current() != nullptr; }));
    EXPECT_TRUE(ToastService::current()->message().startsWith(QStringLiteral("No se pudo cerrar la sesión: ")))
        << ToastService::current()->message().toStdString();
    EXPECT_EQ(ToastService::current()->title(), AppTexts::error("es"));
    settle(200);
    EXPECT_EQ(top<WelcomeScreen>(), welcome) << "the workspace stays";
    EXPECT_TRUE(accounts->user.has_value()) << "the account stays signed in";
    EXPECT_TRUE(AuthProvider::superAdminSesionRecordada);

    disk->failing = false;
    logout();
    EXPECT_TRUE(testsupport::waitUntil([&] { return top<RoleSelectionScreen>() != nullptr; }));
    EXPECT_FALSE(accounts->user.has_value());
    EXPECT_FALSE(AuthProvider::superAdminSesionRecordada);
}

}  // namespace
