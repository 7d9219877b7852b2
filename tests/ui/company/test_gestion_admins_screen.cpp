/*
 * Exercises the company's supervisor management against documents that the fixture seeds: an
 * owner, a supervisor, a listed uid without a profile, a pending e-mail and a super user. Tests
 * sign in first and then open the screen, because what it shows depends on who is signed in. They
 * act through the screen's own methods and compare its lists with the stored company and profile
 * documents. Two tests swap hooks shared by the whole process, the mailer's default dependencies
 * and the avatar image loader, and put empty ones back at their end. The last test covers a
 * separate cleanup panel with the same seed.
 */
#include "screens/company/gestion_admins_screen.h"

#include "services/onboarding/verification_code_mailer.h"
#include "support/async_test.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "support/smtp_test_server.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_text_field.h"
#include "widgets/toast_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStackedLayout>

namespace {

// The seed keeps three kinds of access apart: "boss" is the company's superAdminUid, "sup" is
// merely listed in admins, and "su" exists only as a member document with the superUser role.
class AdminsScreenTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // "ghost" is listed in admins but gets no profile document below, which makes it the case
        // of a supervisor whose account data cannot be found.
        put("empresas/E", {{"nombre", "Eme"},
                           {"superAdminUid", "boss"},
                           {"admins", QVariantList{"boss", "sup", "ghost"}},
                           {"pendingAdminEmails", QVariantList{"nuevo@x.com"}}});
        put("users/boss/perfil/data",
            {{"rol", "superAdmin"}, {"nombre", "Jefa"}, {"empresasAdmin", QVariantList{"E"}}});
        put("users/sup/perfil/data",
            {{"rol", "admin"}, {"nombre", "Sara"}, {"email", "sara@x.com"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E/members/su",
            {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}, {"displayName", "Sol"}});
    }
    // Returns the screen once its data is in. The wait uses EXPECT because the fatal gtest
    // assertions work only in functions returning void; after a timeout the failure is recorded
    // and the caller still receives the screen, not yet loaded.
    GestionAdminsScreen* open()
    {
        auto* screen = show(new GestionAdminsScreen({.empresaId = testsupport::empresaId("E")}));
        EXPECT_TRUE(testsupport::waitUntil([&] { return screen->loaded(); }));
        return screen;
    }
};

TEST_F(AdminsScreenTest, OwnerSeesEveryListedUidPendingAndSuperUsers)
{
    signIn("boss");
    GestionAdminsScreen* screen = open();
    ASSERT_TRUE(screen->puedeGestionar());
    // The three are boss, sup and ghost.
    EXPECT_EQ(screen->overview().admins.size(), 3) << "a uid without a profile gets a card too";
    EXPECT_EQ(screen->overview().pendingEmails, QStringList{"nuevo@x.com"});
    ASSERT_EQ(screen->superUsers().size(), 1);

    // An e-mail no account uses waits as pending.
    screen->emailField()->lineEdit()->setText(" Otra@X.com ");
    testsupport::run(screen->addByEmail());
    EXPECT_TRUE(screen->overview().pendingEmails.contains("otra@x.com"));
    EXPECT_EQ(screen->overview().admins.size(), 3);
}

// A supervisor added by e-mail hears of it by mail, through the local SMTP
// peer, in the language chosen beside the address; the pending invitation
// is recorded as before.
TEST_F(AdminsScreenTest, AnEmailInvitationIsMailedInTheChosenLanguage)
{
    // Declared before the mail settings because the lambda below holds it by reference and reads
    // its port and credentials when a mail is sent.
    testsupport::SmtpTestServer server;
    ASSERT_TRUE(server.started());
    VerificationCodeMailer::Dependencies mail;
    // This lambda is a coroutine: its body reaches the captured server through the closure object,
    // so the closure has to live until the task has finished.
    mail.mailSettings = [&server]() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.account = server.user();
        s.password = server.password();
        s.caFile = server.caFile();
        s.timeoutSeconds = 15;
        co_return s;
    };
    // The defaults must be in place before the invitation is sent, and they outlast this test
    // unless replaced; hence the empty set in its last line.
    VerificationCodeMailer::setDefaultDependencies(mail);
    signIn("boss");
    GestionAdminsScreen* screen = open();
    AppDropdown* lang = screen->inviteLanguage();
    ASSERT_TRUE(lang->isVisibleTo(screen));
    EXPECT_EQ(lang->count(), 12);
    EXPECT_EQ(lang->currentValue().toString(), QStringLiteral("es")) << "the interface's language first";
    ASSERT_TRUE(lang->setCurrentValue(QStringLiteral("fr")));
    // Mixed case again: both the pending list and the mail's recipient are expected in lower case.
    screen->emailField()->lineEdit()->setText(QStringLiteral("Invitada@X.com"));
    testsupport::run(screen->addByEmail());
    EXPECT_TRUE(screen->overview().pendingEmails.contains("invitada@x.com"));
    const QList<QJsonObject> got = server.messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().value("rcpt_tos").toArray().first().toString(), QStringLiteral("invitada@x.com"));
    // Two languages are in play: the subject follows the French chosen for the invited person,
    // while the toast further down stays in the Spanish of the person inviting.
    EXPECT_EQ(got.first().value("subject").toString(),
              AppTexts::asuntoInvitacionSupervisor(QStringLiteral("fr"), QStringLiteral("Eme")));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->title(), AppTexts::invitacionEnviada(QStringLiteral("es")));
    VerificationCodeMailer::setDefaultDependencies({});
}

// Promoting one of the company's active workers: who may be chosen, an
// account promoted at once, a worker without one waiting as pending.
TEST_F(AdminsScreenTest, FromAWorkerPromotesCandidatesOnly)
{
    // The five workers differ in one respect each. w1 has an account that is no supervisor yet,
    // w2's uid field holds the address the fixture made pending, w3 has no uid, w4 points to sup,
    // and w5 is inactive although it names the same account as w1.
    put("users/cuenta/perfil/data", {{"rol", "worker"}, {"nombre", "Carla"}});
    put("empresas/E/trabajadores/w1", {{"nombre", "Carla"}, {"uid", "cuenta"}, {"activo", true}});
    put("empresas/E/trabajadores/w2", {{"nombre", "Nuria"}, {"uid", "nuevo@x.com"}, {"activo", true}});  // pending
    put("empresas/E/trabajadores/w3", {{"nombre", "Pedro"}, {"activo", true}});  // no account
    put("empresas/E/trabajadores/w4", {{"nombre", "Sara"}, {"uid", "sup"}, {"activo", true}});  // supervises
    put("empresas/E/trabajadores/w5", {{"nombre", "Ines"}, {"uid", "cuenta"}, {"activo", false}});  // inactive
    signIn("boss");
    GestionAdminsScreen* screen = open();
    // Mode 1 picks from the workers and mode 0 takes an e-mail; only the controls of the current
    // mode are visible.
    screen->setAddMode(1);
    EXPECT_TRUE(screen->workerTile()->isVisibleTo(screen));
    EXPECT_FALSE(screen->emailField()->isVisibleTo(screen));
    // w5 is dropped here for being inactive. w2 and w4 are still among these four and fall out
    // only in candidates(), which leaves w1 and w3.
    ASSERT_EQ(screen->workers().size(), 4);
    QStringList ids;
    for (const PromotionWorker& w : screen->candidates())
        ids.append(w.id);
    EXPECT_EQ(ids, (QStringList{"w1", "w3"}));
    EXPECT_TRUE(screen->candidatesNote()->isVisibleTo(screen)) << "some active workers are left out";

    // The selection is checked against the candidates, not against all loaded workers, so w2 is
    // refused although the screen knows it.
    screen->selectWorker(QStringLiteral("w2"));
    EXPECT_TRUE(screen->selectedWorker().isEmpty()) << "no candidate, no selection";
    screen->selectWorker(QStringLiteral("w1"));
    // Promoting w1 writes in two places: its uid "cuenta" joins the company's admins, and the role
    // in that account's profile changes from worker to admin. The selection is empty afterwards.
    testsupport::run(screen->_agregarAdminPorTrabajador());
    QVariantMap empresa = read(QStringLiteral("empresas/E"));
    EXPECT_TRUE(empresa.value("admins").toList().contains(QStringLiteral("cuenta")));
    EXPECT_EQ(read(QStringLiteral("users/cuenta/perfil/data")).value("rol").toString(), QStringLiteral("admin"));
    EXPECT_TRUE(screen->selectedWorker().isEmpty());

    screen->selectWorker(QStringLiteral("w3"));
    // w3 has no uid to put in admins, so its worker id is kept in pendingAdminWorkerIds instead.
    testsupport::run(screen->_agregarAdminPorTrabajador());
    empresa = read(QStringLiteral("empresas/E"));
    EXPECT_TRUE(empresa.value("pendingAdminWorkerIds").toList().contains(QStringLiteral("w3")));
    EXPECT_FALSE(empresa.value("admins").toList().contains(QStringLiteral("w3")));
    EXPECT_TRUE(screen->candidates().isEmpty()) << "both are taken now";

    // Back to e-mail mode: the selection and the field are cleared.
    screen->setAddMode(0);
    EXPECT_TRUE(screen->emailField()->isVisibleTo(screen));
}

// Each card shows its person's photo: the profile's, else that of an active
// worker who is the same account (by uid or e-mail), a worker supervisor's
// or a pending worker's own; without one the role's glyph stays.
TEST_F(AdminsScreenTest, CardsShowThePersonsPhoto)
{
    // Gives each URL a hue from its hash, in the range 0 to 359, so that a single pixel of an
    // avatar tells which URL it was painted from.
    const auto colourOf = [](const QUrl& url) { return QColor::fromHsv(int(qHash(url.toString()) % 360), 200, 200); };
    // Stands in for loading over the network: it calls done at once with a plain square in the
    // URL's colour.
    AppAvatar::setImageLoader([colourOf](AppAvatar*, const QUrl& url, std::function<void(const QPixmap&)> done) {
        QPixmap photo(64, 64);
        photo.fill(colourOf(url));
        done(photo);
    });
    put("empresas/E", {{"nombre", "Eme"},
                       {"superAdminUid", "boss"},
                       {"admins", QVariantList{"boss", "sup", "byuid", "bymail", "bare", "old"}},
                       {"adminWorkerIds", QVariantList{"w4"}},
                       {"pendingAdminWorkerIds", QVariantList{"w5"}}});
    // The blanks around this URL must be trimmed, as the expected address in the table has none.
    put("users/sup/perfil/data", {{"rol", "admin"}, {"nombre", "Sara"}, {"fotoUrl", " https://img/sara.png "}});
    put("users/byuid/perfil/data", {{"rol", "admin"}, {"nombre", "Berta"}, {"fotoUrl", "  "}});
    put("users/bymail/perfil/data", {{"rol", "admin"}, {"nombre", "Carlos"}, {"email", "Carlos@X.com"}});
    put("users/bare/perfil/data", {{"rol", "admin"}, {"nombre", "Dora"}});
    put("users/old/perfil/data", {{"rol", "admin"}, {"nombre", "Elio"}});
    put("empresas/E/trabajadores/w1",
        {{"nombre", "B"}, {"uid", "byuid"}, {"activo", true}, {"fotoUrl", "https://img/b.png"}});
    put("empresas/E/trabajadores/w2",
        {{"nombre", "C"}, {"uid", "carlos@x.com"}, {"activo", true}, {"fotoUrl", "https://img/c.png"}});
    put("empresas/E/trabajadores/w3",
        {{"nombre", "E"}, {"uid", "old"}, {"activo", false}, {"fotoUrl", "https://img/e.png"}});
    // w4 and w5 have no uid at all. The company lists them by worker id, in adminWorkerIds and
    // pendingAdminWorkerIds, so their cards can take the photo only from the worker document.
    put("empresas/E/trabajadores/w4", {{"nombre", "Fede"}, {"activo", true}, {"fotoUrl", "https://img/f.png"}});
    put("empresas/E/trabajadores/w5", {{"nombre", "Gala"}, {"activo", true}, {"fotoUrl", "https://img/g.png"}});
    signIn("boss");
    GestionAdminsScreen* screen = open();
    ASSERT_TRUE(screen->puedeGestionar());
    const struct {
        const char* name;
        const char* photo;  // none: the role's glyph
    } cases[] = {
        {"Sara", "https://img/sara.png"},  // the profile's own
        {"Berta", "https://img/b.png"},  // a blank profile photo gives way to her worker's
        {"Carlos", "https://img/c.png"},  // his worker is linked by his e-mail
        {"Dora", nullptr},  // nobody has a photo of her
        {"Elio", nullptr},  // his worker is no longer active
        {"Fede", "https://img/f.png"},  // a worker supervisor
        {"Gala", "https://img/g.png"},  // a pending worker
        {"Sol", nullptr},  // super users show the glyph
    };
    for (const auto& c : cases) {
        AppAvatar* avatar = nullptr;
        // Cards are told apart by the name on their avatar, so every name in the seed has to be
        // different.
        for (AppAvatar* a : screen->findChildren<AppAvatar*>(QStringLiteral("rowAvatar")))
            if (a->name() == QString::fromUtf8(c.name))
                avatar = a;
        ASSERT_TRUE(avatar) << c.name;
        EXPECT_TRUE(testsupport::waitUntil([&] { return avatar->isVisibleTo(screen); })) << c.name;
        const QColor centre = avatar->grab().toImage().pixelColor(avatar->width() / 2, avatar->height() / 2);
        if (c.photo) {
            // The comparison goes through rgb() because QColor's own equality also compares the
            // colour model: one side was made from HSV, the other comes from an image.
            EXPECT_EQ(centre.rgb(), colourOf(QUrl(QString::fromUtf8(c.photo))).rgb()) << c.name;
        } else {
            EXPECT_FALSE(avatar->hasImage()) << c.name;
            EXPECT_TRUE(avatar->imageUrl().isEmpty()) << c.name;
        }
    }
    // The loader is shared by all avatars, so it is taken out again for the tests that follow.
    AppAvatar::setImageLoader({});
}

// A supervisor who is not the owner gets no rights and also no data: the overview stays empty
// although the stored company lists three admins.
TEST_F(AdminsScreenTest, SupervisorIsTurnedAway)
{
    signIn("sup");
    GestionAdminsScreen* screen = open();
    EXPECT_FALSE(screen->puedeGestionar());
    EXPECT_TRUE(screen->overview().admins.isEmpty());
}

// Grabs both ways of adding, by e-mail first and then from a worker. Without a target folder
// grabAll returns false and the test is skipped before the mode is changed.
TEST_F(AdminsScreenTest, Screenshots)
{
    signIn("boss");
    GestionAdminsScreen* screen = open();
    if (!grabAll(QStringLiteral("admins")))
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    screen->setAddMode(1);
    grabAll(QStringLiteral("admins_from_worker"));
}

}  // namespace

#include "screens/company/record_cleanup_panel.h"

namespace {

// Builds a new panel for each user after signing in, and expects rows for boss and none for sup.
TEST_F(AdminsScreenTest, CleanupRowsOnlyForOwners)
{
    for (const char* who : {"sup", "boss"}) {
        signIn(QString::fromLatin1(who));
        RecordCleanupPanel panel(testsupport::empresaId(QStringLiteral("E")), QStringLiteral("Eme"));
        panel.show();
        // Rows are also absent while the rights are still unknown, so sup's result means something
        // only after they have loaded.
        ASSERT_TRUE(testsupport::waitUntil([&] { return panel.rightsLoaded(); })) << who;
        // The QByteArray makes this a comparison of text; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(panel.rowsShown(), QByteArray(who) == "boss") << who;
    }
}

}  // namespace
