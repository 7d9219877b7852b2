#include "screens/company/gestion_admins_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "services/company/supervisor_invitation_mailer.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/progress_spinner.h"
#include "widgets/segmented_control.h"
#include "widgets/sheet_panel.h"
#include "widgets/toast_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAdminsRed = 0xFFEF4444;
constexpr QRgb kAdminsGreen = 0xFF22C55E;

QString errorText(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

}  // namespace

GestionAdminsScreen::GestionAdminsScreen(const GestionAdminsScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresaId_(args.empresaId.value()),
      embedded_(args.embedded),
      onAdminsCambiados_(args.onAdminsCambiados)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    if (!embedded_) {
        bar_ = new AppBar(QString(), this);
        bar_->setBackVisible(true);
        page->addWidget(bar_);
    }
    stack_ = new QStackedWidget;
    page->addWidget(stack_, 1);

    loading_ = new QWidget;
    auto* l = new QVBoxLayout(loading_);
    l->addWidget(new ProgressSpinner(loading_, palette().accentStrong, 32, 3), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);

    denied_ = new QLabel;
    denied_->setTextFormat(Qt::PlainText);
    denied_->setAlignment(Qt::AlignCenter);
    denied_->setWordWrap(true);
    stack_->addWidget(denied_);

    content_ = new QWidget;
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(16, 12, 16, 32);
    col->setSpacing(10);
    const auto addRow = [&](AppTextField*& field, QPushButton*& button, std::function<void()> action,
                            QBoxLayout* into) {
        auto* line = new QHBoxLayout;
        field = new AppTextField;
        button = new QPushButton;
        connect(button, &QPushButton::clicked, this, action);
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, action);
        line->addWidget(field, 1);
        line->addWidget(button, 0, Qt::AlignBottom);
        into->addLayout(line);
    };
    adminsTitle_ = new QLabel;
    col->addWidget(adminsTitle_);
    // Two ways to add a supervisor: by e-mail, or one of the company's workers.
    modes_ = new SegmentedControl({QString(), QString()});
    modes_->setObjectName(QStringLiteral("addMode"));
    connect(modes_, &SegmentedControl::currentChanged, this, [this](int i) { setAddMode(i); });
    col->addWidget(modes_);
    emailBox_ = new QWidget;
    auto* emailLayout = new QVBoxLayout(emailBox_);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    addRow(
        email_, add_, [this] { async::reportingFailures(addByEmail()); }, emailLayout);
    // The invitation mail goes out in the person's language, which only the
    // one inviting knows; the interface's own language is the first guess.
    inviteLang_ = new AppDropdown;
    inviteLang_->setObjectName(QStringLiteral("inviteLanguage"));
    for (const QString& code : LanguageProvider::supportedCodes())
        inviteLang_->addItem(LanguageProvider::getBanderaIdioma(code) + QStringLiteral("  ")
                                 + LanguageProvider::getNombreIdioma(code),
                             code);
    inviteLang_->setCurrentValue(languageCode());
    connect(inviteLang_, &AppDropdown::activated, this, [this] { inviteLangChosen_ = true; });
    emailLayout->addWidget(inviteLang_);
    col->addWidget(emailBox_);
    workerBox_ = new QWidget;
    auto* wl = new QVBoxLayout(workerBox_);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(8);
    workerTile_ = new QPushButton;
    workerTile_->setObjectName(QStringLiteral("workerTile"));
    workerTile_->setCursor(Qt::PointingHandCursor);
    workerTile_->setMinimumHeight(64);
    workerTile_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(workerTile_, &QPushButton::clicked, this,
            [this] { async::reportingFailures(_seleccionarTrabajadorParaPromocion()); });
    wl->addWidget(workerTile_);
    note_ = new QLabel;
    note_->setTextFormat(Qt::PlainText);
    note_->setObjectName(QStringLiteral("candidatesNote"));
    note_->setWordWrap(true);
    wl->addWidget(note_);
    promote_ = new QPushButton;
    promote_->setObjectName(QStringLiteral("promoteWorker"));
    promote_->setCursor(Qt::PointingHandCursor);
    promote_->setMinimumHeight(44);
    connect(promote_, &QPushButton::clicked, this, [this] { async::reportingFailures(_agregarAdminPorTrabajador()); });
    wl->addWidget(promote_);
    workerBox_->setVisible(false);
    col->addWidget(workerBox_);
    adminRows_ = new QVBoxLayout;
    col->addLayout(adminRows_);
    pendingTitle_ = new QLabel;
    col->addWidget(pendingTitle_);
    pendingRows_ = new QVBoxLayout;
    col->addLayout(pendingRows_);
    superTitle_ = new QLabel;
    col->addWidget(superTitle_);
    superHint_ = new QLabel;
    superHint_->setWordWrap(true);
    col->addWidget(superHint_);
    addRow(
        superEmail_, addSuper_, [this] { async::reportingFailures(addSuperUser()); }, col);
    superRows_ = new QVBoxLayout;
    col->addLayout(superRows_);
    col->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new AppContentShell(content_, 1120));
    stack_->addWidget(scroll);

    retranslate();
    applyTheme();
    async::reportingFailures(reload());
}

KALVENTO_ROUTE(GestionAdminsScreenArgs,
               [](const GestionAdminsScreenArgs& args) { return new GestionAdminsScreen(args); });

void GestionAdminsScreen::avisarCambio()
{
    if (onAdminsCambiados_)
        onAdminsCambiados_();
}

QCoro::Task<> GestionAdminsScreen::reload()
{
    QPointer<GestionAdminsScreen> self(this);
    const QString empresaId = empresaId_;
    bool manage = false;
    CompanyAdminsOverview overview;
    QList<CompanyMemberModel> superUsers;
    try {
        manage = co_await MembershipService::currentUserCanManageSuperUsers(empresaId);
        if (manage) {
            AdminRoleService adminRoleService;
            overview = co_await adminRoleService.listarAdministradores(empresaId);
            superUsers = co_await MembershipService::listActiveSuperUsers(empresaId);
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    // The workers that may be promoted; a failure is said on the tile.
    QList<PromotionWorker> workers;
    QString candidateError;
    if (manage) {
        try {
            AdminRoleService adminRoleService;
            workers = co_await adminRoleService.listarCandidatosPromocion(empresaId);
        } catch (const std::exception&) {
            candidateError =
                AppTexts::noSePudieronCargarTrabajadoresPromocionables(AppearanceScope::current().languageCode());
        }
    }
    if (!self)
        co_return;
    canManage_ = manage;
    overview_ = overview;
    superUsers_ = superUsers;
    workers_ = workers;
    candidateError_ = candidateError;
    bool stillCandidate = false;
    for (const PromotionWorker& w : workers_)
        stillCandidate = stillCandidate || (w.candidate && w.id == selected_);
    if (!stillCandidate)
        selected_.clear();
    loaded_ = true;
    render();
}

QWidget* GestionAdminsScreen::row(const QString& title, const QString& subtitle, const QString& actionLabel,
                                  std::function<void()> action)
{
    auto* card = new AppCard;
    card->setPadding(12);
    // Its own height always (taller when a name wraps): a long list scrolls
    // instead of squeezing cards.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* line = new QHBoxLayout;
    card->contentLayout()->addLayout(line);
    auto* avatar = new AppAvatar(40);
    avatar->setName(title);
    line->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    // Names and addresses wrap: on a phone-wide window the row keeps to its
    // width beside the action.
    auto* name = new QLabel(title);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;"));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle);
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:12px;"));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    if (action) {
        auto* remove = new QPushButton(actionLabel);
        remove->setFlat(true);
        remove->setAccessibleName(actionLabel + QStringLiteral(": ") + title);
        remove->setStyleSheet(QStringLiteral("QPushButton{color:#EF4444;font-weight:700;padding:6px 10px;}"));
        connect(remove, &QPushButton::clicked, this, action);
        line->addWidget(remove);
    }
    return card;
}

void GestionAdminsScreen::render()
{
    const QString lang = languageCode();
    if (!loaded_) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    if (!canManage_) {
        stack_->setCurrentWidget(denied_);
        return;
    }
    stack_->setCurrentIndex(2);
    clear(adminRows_);
    clear(pendingRows_);
    clear(superRows_);
    if (overview_.admins.isEmpty() && overview_.adminWorkerIds.isEmpty()) {
        auto* none = new QLabel(AppTexts::noHayAdministradores(lang));
        adminRows_->addWidget(none);
    }
    for (const AdminListEntry& a : overview_.admins) {
        const QString title = !a.nombre.isEmpty() ? a.nombre : !a.email.isEmpty() ? a.email : a.uid;
        const bool owner = a.uid == overview_.superAdminUid;
        QString subtitle = owner ? AppTexts::superAdmin(lang) : AppTexts::administrador(lang);
        if (!a.email.isEmpty() && a.email != title)
            subtitle += QStringLiteral(" · ") + a.email;
        const QString uid = a.uid;
        adminRows_->addWidget(row(
            title, subtitle, AppTexts::quitarRolAdministrador(lang),
            owner ? std::function<void()>{}
                  : [this, uid, title] { async::reportingFailures(removeAdmin(uid, title)); }));
    }
    for (const QString& w : overview_.adminWorkerIds)
        adminRows_->addWidget(row(w, AppTexts::trabajador(lang), {}, {}));
    const bool anyPending = !overview_.pendingEmails.isEmpty() || !overview_.pendingWorkerIds.isEmpty();
    pendingTitle_->setVisible(anyPending);
    for (const QString& e : overview_.pendingEmails)
        pendingRows_->addWidget(row(e, AppTexts::supervisorPendiente(lang), AppTexts::cancelar(lang),
                                    [this, e] { async::reportingFailures(cancelPending(e, {})); }));
    for (const QString& w : overview_.pendingWorkerIds)
        pendingRows_->addWidget(row(w, AppTexts::trabajadorPendiente(lang), AppTexts::cancelar(lang),
                                    [this, w] { async::reportingFailures(cancelPending({}, w)); }));
    renderWorkerMode();
    if (superUsers_.isEmpty())
        superRows_->addWidget(new QLabel(AppTexts::noHaySuperusuariosEmpresa(lang)));
    for (const CompanyMemberModel& m : superUsers_) {
        const QString title = m.displayName.value_or(m.email.value_or(m.uid));
        const QString uid = m.uid;
        superRows_->addWidget(row(title, AppTexts::superusuarioActivo(lang), AppTexts::quitarSuperusuario(lang),
                                  [this, uid, title] { async::reportingFailures(removeSuperUser(uid, title)); }));
    }
}

void GestionAdminsScreen::toastError(const QString& message)
{
    ToastService::show(this, AppTexts::error(languageCode()), message, QColor(kAdminsRed),
                       ToastService::defaultDuration, AppIcon::warning);
}

QCoro::Task<> GestionAdminsScreen::addByEmail()
{
    const std::optional<QString> email = AdminRoleService::normalizeEmail(email_->text());
    const QString lang = languageCode();
    if (!email) {
        email_->setError([](const QString& l) { return AppTexts::emailInvalido(l); });
        co_return;
    }
    if (busy_)
        co_return;
    email_->clearError();
    busy_ = true;
    QPointer<GestionAdminsScreen> self(this);
    const QString empresaId = empresaId_;
    try {
        AdminRoleService service;
        // An e-mail some verified account uses promotes that account now;
        // any other waits as pending until someone signs in with it.
        const WorkerAdminIdentityResolution who = co_await service.resolveUserIdentityByEmail(empresaId, *email);
        const AdminPromotionResult r =
            co_await service.promoteWorkerToAdmin(empresaId, email, std::nullopt, who.uid, std::nullopt);
        if (self) {
            ToastService::show(
                self, r.promoted ? AppTexts::adminNombradoCorrectamente(lang) : AppTexts::supervisorPendiente(lang),
                r.promoted ? *email : AppTexts::supervisorPendientePorEmail(lang, *email), QColor(kAdminsGreen));
            self->email_->setText({});
            self->avisarCambio();
        }
        // The person hears of it by mail, when mail is set up; the role is
        // granted (or waits) whatever the mail does.
        const QString idioma = self ? self->inviteLang_->currentValue().toString() : lang;
        SupervisorInvitationMailer mailer;
        const SupervisorInvitationMailer::Resultado enviada = co_await mailer.enviar(empresaId, *email, idioma);
        if (self && enviada == SupervisorInvitationMailer::Resultado::enviada)
            ToastService::show(self, AppTexts::invitacionEnviada(lang), *email, QColor(kAdminsGreen));
        else if (self && enviada == SupervisorInvitationMailer::Resultado::fallida)
            self->toastError(AppTexts::invitacionNoEnviada(lang));
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}

QCoro::Task<> GestionAdminsScreen::addSuperUser()
{
    const std::optional<QString> email = AdminRoleService::normalizeEmail(superEmail_->text());
    const QString lang = languageCode();
    if (!email) {
        superEmail_->setError([](const QString& l) { return AppTexts::emailInvalido(l); });
        co_return;
    }
    if (busy_)
        co_return;
    superEmail_->clearError();
    busy_ = true;
    QPointer<GestionAdminsScreen> self(this);
    const QString empresaId = empresaId_;
    try {
        const auto user = co_await MembershipService::resolveUserByEmail(empresaId, *email);
        if (!user)
            throw AppException(AdminRoleService::kCuentaNoEncontrada, QStringLiteral("not-found"));
        co_await MembershipService::createOrUpdateSuperUserMembership(user->nombre, user->email, empresaId, user->uid);
        if (self) {
            ToastService::show(self, AppTexts::superusuario(lang), AppTexts::superusuarioAsignadoEmpresa(lang),
                               QColor(kAdminsGreen));
            self->superEmail_->setText({});
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoAsignarSuperusuario(lang, errorText(e)));
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}

QCoro::Task<> GestionAdminsScreen::removeAdmin(QString uid, QString nombre)
{
    const QString lang = languageCode();
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::eliminarAdministrador(lang);
    ask.message = AppTexts::eliminarComoAdministrador(lang, nombre);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        AdminRoleService adminRoleService;
        co_await adminRoleService.demoteFromAdmin(std::nullopt, empresaId_, uid, std::nullopt);
        if (self) {
            ToastService::show(self, AppTexts::quitarRolAdministrador(lang),
                               AppTexts::rolAdministradorRetirado(lang, nombre), QColor(kAdminsGreen));
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (self)
        co_await self->reload();
}

QCoro::Task<> GestionAdminsScreen::cancelPending(QString email, QString workerId)
{
    const QString lang = languageCode();
    const QString nombre = email.isEmpty() ? workerId : email;
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::cancelarPromocionPendiente(lang);
    ask.message = AppTexts::cancelarPromocionPendientePregunta(lang, nombre);
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        std::optional<QString> pendingEmail;
        if (!email.isEmpty())
            pendingEmail = email;
        std::optional<QString> pendingWorker;
        if (!workerId.isEmpty())
            pendingWorker = workerId;
        AdminRoleService roles;
        co_await roles.cancelPendingAdminPromotion(pendingEmail, empresaId_, pendingWorker);
        if (self) {
            ToastService::show(self, AppTexts::cancelarPromocionPendiente(lang),
                               AppTexts::promocionPendienteCancelada(lang, nombre), QColor(kAdminsGreen));
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (self)
        co_await self->reload();
}

QCoro::Task<> GestionAdminsScreen::removeSuperUser(QString uid, QString nombre)
{
    const QString lang = languageCode();
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::quitarSuperusuario(lang);
    ask.message = AppTexts::quitarAccesoSuperusuarioPregunta(lang, nombre);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        co_await MembershipService::removeMembership(empresaId_, uid);
        if (self) {
            ToastService::show(self, AppTexts::quitarSuperusuario(lang), AppTexts::accesoSuperusuarioRetirado(lang),
                               QColor(kAdminsGreen));
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoQuitarSuperusuario(lang, errorText(e)));
    }
    if (self)
        co_await self->reload();
}

void GestionAdminsScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_)
        bar_->setTitle(AppTexts::admins(lang));
    denied_->setText(AppTexts::soloSuperAdminGestionaAdministradores(lang));
    adminsTitle_->setText(AppTexts::admins(lang));
    email_->setLabel(AppTexts::emailAdministrador(lang));
    email_->setPlaceholder(AppTexts::placeholderEmail(lang));
    inviteLang_->setLabel(AppTexts::idiomaInvitacion(lang));
    if (!inviteLangChosen_)
        inviteLang_->setCurrentValue(lang);
    add_->setText(AppTexts::anadir(lang));
    modes_->setSegments({AppTexts::porEmail(lang), AppTexts::desdeTrabajador(lang)});
    modes_->setCurrentIndex(mode_);
    promote_->setText(AppTexts::anadirComoAdministrador(lang));
    note_->setText(AppTexts::soloTrabajadoresCuentaVinculada(lang));
    pendingTitle_->setText(AppTexts::promocionesPendientes(lang));
    superTitle_->setText(AppTexts::superusuarios(lang));
    superHint_->setText(AppTexts::superusuariosDescripcion(lang));
    superEmail_->setLabel(AppTexts::superusuario(lang));
    superEmail_->setPlaceholder(AppTexts::placeholderEmail(lang));
    addSuper_->setText(AppTexts::anadir(lang));
    render();
}

void GestionAdminsScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const QColor primary = isDark() ? QColor(Qt::white) : QColor(0xFF111827);
    setAutoFillBackground(true);
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, p.background);
    pal.setColor(QPalette::WindowText, primary);
    setPalette(pal);
    content_->setAttribute(Qt::WA_StyledBackground);
    content_->setObjectName(QStringLiteral("adminsBody"));
    content_->setStyleSheet(QStringLiteral("QWidget#adminsBody{background:%1;} QLabel{color:%2;}")
                                .arg(p.background.name(), primary.name()));
    const QString title =
        QStringLiteral("font-size:18px;font-weight:800;margin-top:10px;color:%1;").arg(primary.name());
    for (QLabel* t : {adminsTitle_, pendingTitle_, superTitle_})
        t->setStyleSheet(title);
    superHint_->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:13px;"));
    denied_->setStyleSheet(QStringLiteral("color:%1;font-size:15px;padding:24px;").arg(primary.name()));
    // The worker tile takes its colours from the brightness too.
    renderWorkerMode();
}

void GestionAdminsScreen::toastInfo(const QString& message)
{
    ToastService::show(this, AppTexts::aviso(languageCode()), message, QColor(0xFF3B82F6),
                       ToastService::defaultDuration, AppIcon::info);
}

void GestionAdminsScreen::setAddMode(int mode)
{
    mode_ = mode == 1 ? 1 : 0;
    email_->setText({});
    email_->clearError();
    selected_.clear();
    if (modes_->currentIndex() != mode_)
        modes_->setCurrentIndex(mode_);
    emailBox_->setVisible(mode_ == 0);
    workerBox_->setVisible(mode_ == 1);
    renderWorkerMode();
}

QList<PromotionWorker> GestionAdminsScreen::candidates() const
{
    QList<PromotionWorker> out;
    for (const PromotionWorker& w : workers_)
        if (w.candidate)
            out.append(w);
    return out;
}

void GestionAdminsScreen::selectWorker(const QString& workerId)
{
    for (const PromotionWorker& w : workers_)
        if (w.candidate && w.id == workerId)
            selected_ = workerId;
    renderWorkerMode();
}

QString GestionAdminsScreen::mensajeSinPromocionables() const
{
    const QString lang = languageCode();
    if (!candidateError_.isEmpty())
        return candidateError_ + QLatin1Char(' ') + AppTexts::intenteloDeNuevoEnUnosSegundos(lang);
    return workers_.isEmpty() ? AppTexts::noHayTrabajadoresActivosEmpresa(lang)
                              : AppTexts::noHayTrabajadoresPromocionables(lang);
}

void GestionAdminsScreen::renderWorkerMode()
{
    const QString lang = languageCode();
    const int n = int(candidates().size());
    QString nombre;
    for (const PromotionWorker& w : workers_)
        if (w.id == selected_)
            nombre = w.nombre.isEmpty() ? AppTexts::sinNombre(lang) : w.nombre;
    const QString first = nombre.isEmpty() ? AppTexts::seleccionaUnTrabajador(lang) : nombre;
    const QString second =
        !candidateError_.isEmpty() || n == 0 ? mensajeSinPromocionables() : AppTexts::candidatosDisponibles(lang, n);
    workerTile_->setText(first + QStringLiteral("\n") + second);
    workerTile_->setAccessibleName(first + QStringLiteral(". ") + second);
    const bool dark = isDark();
    const QColor primary = dark ? QColor(Qt::white) : QColor(0xFF111827);
    workerTile_->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:10px 14px;border:1px solid %1;"
                                              "border-radius:14px;background:%2;color:%3;font-weight:%4;}")
                                   .arg(palette().border.name(), palette().surface.name(),
                                        !candidateError_.isEmpty() ? QStringLiteral("#EF4444") : primary.name(),
                                        nombre.isEmpty() ? QStringLiteral("400") : QStringLiteral("700")));
    // Some active workers are left out: say why.
    note_->setVisible(n != workers_.size());
    workerTile_->setEnabled(!busy_);
    promote_->setEnabled(!busy_);
}

namespace {

// The sheet listing the workers that may be promoted; a tap closes it with
// the worker's id.
class PromotionPickerSheet : public QWidget {
public:
    PromotionPickerSheet(const QList<PromotionWorker>& candidates, const AppSkinPalette& p, bool dark)
    {
        setObjectName(QStringLiteral("PromotionPickerSheet"));
        const QString lang = AppearanceScope::current().languageCode();
        const QColor primary = dark ? QColor(Qt::white) : QColor(0xFF111827);
        const QColor secondary = dark ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* panel = new SheetPanel(p.surface, 24, true, p.border);
        outer->addWidget(panel);
        auto* col = panel->contentLayout();
        auto* title = new QLabel(AppTexts::seleccionaUnTrabajador(lang));
        title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(primary.name()));
        col->addWidget(title);
        auto* hint = new QLabel(AppTexts::selectorSupervisorTrabajadoresHint(lang));
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(secondary.name()));
        col->addWidget(hint);
        for (const PromotionWorker& w : candidates) {
            auto* row = new SettingsRow(p.tintFill);
            row->setObjectName(QStringLiteral("candidate_") + w.id);
            row->setAccessibleName(w.nombre);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(10, 8, 10, 8);
            auto* texts = new QVBoxLayout;
            auto* name = new QLabel(w.nombre.isEmpty() ? AppTexts::sinNombre(lang) : w.nombre);
            name->setTextFormat(Qt::PlainText);
            name->setStyleSheet(QStringLiteral("font-weight:600;color:%1;").arg(primary.name()));
            texts->addWidget(name);
            if (!w.uid.isEmpty()) {
                auto* uid = new QLabel(w.uid);
                uid->setTextFormat(Qt::PlainText);
                uid->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(secondary.name()));
                texts->addWidget(uid);
            }
            line->addLayout(texts, 1);
            line->addWidget(new AppIconView(AppIcon::chevronRight, 16, secondary, row));
            const QString id = w.id;
            connect(row, &SettingsRow::clicked, this, [this, id] { closeRoute(this, id); });
            col->addWidget(row);
        }
    }
};

}  // namespace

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
    if (self && r.typeId() == QMetaType::QString)
        self->selectWorker(r.toString());
}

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
        if (!self || selected_.isEmpty())
            co_return;
    }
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
            self->selected_.clear();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}
