/*
 * Runs three coroutines that take a typed identifier or a picked worker, ask a service to grant
 * the role and tell the outcome in a toast. They share busy_, so while one grant is in flight
 * another returns at once; the flag is released just before the list is reloaded. The screen may
 * be destroyed during a wait, which is why a QPointer is asked before a member is touched again.
 * The fourth coroutine opens the picker and sets selected_, which the worker grant then reads.
 */
#include "screens/company/gestion_admins_screen.h"

// The ways a company gains an administrator: a supervisor named by e-mail
// (told by mail when mail is set up) or by account uid, one of its workers
// picked and promoted, and a super user named by e-mail or uid.

#include "errors/app_exception.h"
#include "navigation/navigator.h"
#include "screens/company/gestion_admins/admin_add_form.h"
#include "screens/company/gestion_admins/admins_feedback.h"
#include "screens/company/gestion_admins/promotion_picker_sheet.h"
#include "screens/company/gestion_admins/super_users_card.h"
#include "services/company/supervisor_invitation_mailer.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_text_field.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QColor>
#include <QLatin1Char>
#include <QLatin1String>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <optional>

// An at sign decides the route: with one, the address is resolved to an account and both go to the
// promotion; without one, the text must pass as an account uid. The toast then follows r.promoted,
// telling an immediate grant from one that waits.
QCoro::Task<> GestionAdminsScreen::addByEmail()
{
    AppTextField* field = form_->emailField();
    const QString typed = field->text().trimmed();
    const QString lang = languageCode();
    field->clearError();
    if (typed.isEmpty()) {
        field->setError([](const QString& l) { return AppTexts::introduceEmail(l); });
        co_return;
    }
    if (busy_)
        co_return;
    // Set before the first wait, so a second press meets the check above instead of starting the
    // same grant again; the redraw after it disables the worker tile.
    busy_ = true;
    renderWorkerMode();
    QPointer<GestionAdminsScreen> self(this);
    // A copy, because the member goes with the screen if that is closed during a wait, while the
    // grant and the mail still need the id.
    const QString empresaId = empresaId_;
    try {
        AdminRoleService service;
        AdminPromotionResult r;
        if (typed.contains(QLatin1Char('@'))) {
            // An e-mail some verified account uses promotes that account now;
            // any other waits as pending until someone signs in with it.
            // Named before the awaits: GCC 12 destroys temporaries made inside one twice.
            const std::optional<QString> email = AdminRoleService::normalizeEmail(typed);
            const std::optional<QString> none;
            // An empty uid here is no failure: the promotion is still sent, with the address
            // alone.
            const WorkerAdminIdentityResolution who = co_await service.resolveUserIdentityByEmail(empresaId, typed);
            const std::optional<QString> uid = who.uid;
            r = co_await service.promoteWorkerToAdmin(empresaId, email, none, uid, none);
        } else {
            // Without an at sign the text is an account's uid: that account is
            // promoted now, or nothing happens when no such account exists.
            if (!AccountUid::from(typed))
                throw AppException(AdminRoleService::kCuentaNoEncontrada, QStringLiteral("not-found"));
            const std::optional<QString> none;
            const std::optional<QString> uid = typed;
            // The four optionals are identifier, name, account uid and worker id, as the worker
            // grant below fills them; here the account alone is given.
            r = co_await service.promoteWorkerToAdmin(empresaId, none, none, uid, none);
        }
        if (self) {
            if (r.promoted)
                ToastService::show(self, AppTexts::adminNombradoCorrectamente(lang), typed, QColor(kAdminsGreen));
            else
                self->toastInfo(AppTexts::supervisorPendientePorEmail(lang, typed));
            HapticService::mediumImpact();
            self->form_->emailField()->setText({});
            self->avisarCambio();
        }
        // Someone named by an address hears of it by mail, when mail is set
        // up; the role is granted (or waits) whatever the mail does.
        if (const std::optional<QString> invitado = AdminRoleService::normalizeEmail(typed)) {
            // The address field is already empty, but the language choice is still on the form; if
            // the screen is gone, the language read at the start is used.
            const QString idioma = self ? self->form_->inviteLanguage()->currentValue().toString() : lang;
            const QString address = *invitado;
            SupervisorInvitationMailer mailer;
            const SupervisorInvitationMailer::Resultado enviada = co_await mailer.enviar(empresaId, address, idioma);
            if (self && enviada == SupervisorInvitationMailer::Resultado::enviada)
                ToastService::show(self, AppTexts::invitacionEnviada(lang), address, QColor(kAdminsGreen));
            else if (self && enviada == SupervisorInvitationMailer::Resultado::fallida)
                self->toastError(AppTexts::invitacionNoEnviada(lang));
        }
    } catch (const std::exception& e) {
        if (self) {
            // The code not-found, as thrown above for text that cannot be a uid, gets the sentence
            // that the user must exist first; other errors are worded by adminsErrorText.
            const auto* app = dynamic_cast<const AppException*>(&e);
            if (app && app->code() == QLatin1String("not-found"))
                self->toastError(AppTexts::usuarioDebeExistirPrimero(lang));
            else
                self->toastError(adminsErrorText(e));
        }
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}

// Unlike the supervisor grant, this one leaves nothing pending: the account must be found first,
// and a lookup that gives nothing ends in a toast without writing a membership.
QCoro::Task<> GestionAdminsScreen::addSuperUser()
{
    AppTextField* field = superCard_->field();
    const QString typed = field->text().trimmed();
    const QString lang = languageCode();
    field->clearError();
    if (typed.isEmpty()) {
        field->setError([](const QString& l) { return AppTexts::introduceEmailOUidUsuario(l); });
        co_return;
    }
    if (busy_)
        co_return;
    busy_ = true;
    QPointer<GestionAdminsScreen> self(this);
    const QString empresaId = empresaId_;
    try {
        // An e-mail, or else the account's uid.
        std::optional<ResolvedMembershipUser> user;
        const QString lowered = typed.toLower();
        if (typed.contains(QLatin1Char('@')))
            user = co_await MembershipService::resolveUserByEmail(empresaId, lowered);
        else if (AccountUid::from(typed))
            user = co_await MembershipService::resolveUserByUid(empresaId, typed);
        if (!user) {
            if (self)
                self->toastError(AppTexts::usuarioDebeExistirPrimero(lang));
        } else {
            std::optional<QString> email = user->email;
            // An account found without an address takes the typed one for its membership; when a
            // uid was typed there is none to take, and the e-mail stays as it was.
            if ((!email || email->trimmed().isEmpty()) && typed.contains(QLatin1Char('@')))
                email = typed;
            const std::optional<QString> nombre = user->nombre;
            const QString uid = user->uid;
            co_await MembershipService::createOrUpdateSuperUserMembership(nombre, email, empresaId, uid);
            if (self) {
                self->superCard_->field()->setText({});
                self->toastInfo(AppTexts::superusuarioAsignadoEmpresa(lang));
                HapticService::mediumImpact();
                self->avisarCambio();
            }
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoAsignarSuperusuario(lang, adminsErrorText(e)));
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}

// Ends with selected_ set, or untouched when there is nobody to offer, no navigator, or the sheet
// closes without a choice.
QCoro::Task<> GestionAdminsScreen::_seleccionarTrabajadorParaPromocion()
{
    if (!candidateError_.isEmpty()) {
        toastError(mensajeSinPromocionables());
        co_return;
    }
    const QList<PromotionWorker> list = candidates();
    if (list.isEmpty()) {
        toastInfo(mensajeSinPromocionables());
        co_return;
    }
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    QPointer<GestionAdminsScreen> self(this);
    auto* sheet = new PromotionPickerSheet(list, palette(), isDark());
    const QVariant r = co_await nav->showBottomSheet(sheet);
    // The sheet closes with the worker id as a string; any other result means nothing was picked,
    // and the earlier selection stays.
    if (self && r.typeId() == QMetaType::QString)
        self->selectWorker(r.toString());
}

// With nothing picked yet, one press opens the picker and then goes straight on to promote whoever
// was chosen there.
QCoro::Task<> GestionAdminsScreen::_agregarAdminPorTrabajador()
{
    if (busy_)
        co_return;
    QPointer<GestionAdminsScreen> self(this);
    if (selected_.isEmpty()) {
        if (candidates().isEmpty()) {
            toastInfo(mensajeSinPromocionables());
            co_return;
        }
        co_await _seleccionarTrabajadorParaPromocion();
        // The order matters: selected_ is a member and may be read only once self is known to
        // live.
        if (!self || selected_.isEmpty())
            co_return;
    }
    // Copied out of workers_, because a reload during the promotion replaces that list; the
    // candidate flag is checked again in the same pass.
    std::optional<PromotionWorker> row;
    for (const PromotionWorker& w : workers_)
        if (w.id == selected_ && w.candidate)
            row = w;
    if (!row)
        co_return;
    const QString lang = languageCode();
    busy_ = true;
    renderWorkerMode();
    const QString empresaId = empresaId_;
    try {
        // An account known for the worker is promoted now; otherwise the
        // promotion waits for him by worker id (and e-mail).
        std::optional<QString> identifier;
        if (!row->uid.isEmpty())
            identifier = row->uid;
        std::optional<QString> nombre;
        if (!row->nombre.isEmpty())
            nombre = row->nombre;
        const std::optional<QString> cuenta = row->accountUid;
        const std::optional<QString> workerId = row->id;
        AdminRoleService service;
        const AdminPromotionResult r =
            co_await service.promoteWorkerToAdmin(empresaId, identifier, nombre, cuenta, workerId);
        if (self) {
            const QString nombre = row->nombre.isEmpty() ? AppTexts::trabajador(lang) : row->nombre;
            if (r.promoted)
                ToastService::show(self, AppTexts::adminNombradoCorrectamente(lang), nombre, QColor(kAdminsGreen));
            else
                self->toastInfo(AppTexts::supervisorPendientePorTrabajador(lang, nombre));
            HapticService::mediumImpact();
            // Cleared only after success: on a failure the pick survives the reload while the
            // worker is still a candidate, ready for another try.
            self->selected_.clear();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(adminsErrorText(e));
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}
