#include "screens/company/gestion_admins_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "services/access_policy.h"
#include "services/company/supervisor_invitation_mailer.h"
#include "services/firestore_paths.h"
#include "services/images/image_resolver.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/progress_spinner.h"
#include "widgets/segmented_control.h"
#include "widgets/sheet_panel.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAdminsRed = 0xFFEF4444;
constexpr QRgb kAdminsGreen = 0xFF22C55E;

QString errorText(const std::exception& e)
{
    return userErrorText(e, AppearanceScope::current().languageCode());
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
    // The ways to add one on a card of their own, above the list.
    auto* formCard = new AppCard;
    formCard->setObjectName(QStringLiteral("adminsFormCard"));
    formCard->contentLayout()->setSpacing(10);
    col->addWidget(formCard);
    formCard->contentLayout()->addWidget(modes_);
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
    formCard->contentLayout()->addWidget(emailBox_);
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
    formCard->contentLayout()->addWidget(workerBox_);
    // The list: the super users first, on a card with their heading, then
    // the supervisors and the promotions still pending.
    auto* superCard = new AppCard;
    superCard->setObjectName(QStringLiteral("superUsersCard"));
    superCard->contentLayout()->setSpacing(8);
    auto* superHead = new QHBoxLayout;
    superHead->setSpacing(8);
    superIcon_ = new AppIconView(AppIcon::personCheck, 22, Qt::gray);
    superHead->addWidget(superIcon_, 0, Qt::AlignVCenter);
    superTitle_ = new QLabel;
    superHead->addWidget(superTitle_, 1);
    superCard->contentLayout()->addLayout(superHead);
    superHint_ = new QLabel;
    superHint_->setWordWrap(true);
    superCard->contentLayout()->addWidget(superHint_);
    addRow(
        superEmail_, addSuper_, [this] { async::reportingFailures(addSuperUser()); }, superCard->contentLayout());
    superRows_ = new QVBoxLayout;
    superCard->contentLayout()->addLayout(superRows_);
    col->addWidget(superCard);
    supervisorsTitle_ = new QLabel;
    col->addWidget(supervisorsTitle_);
    adminRows_ = new QVBoxLayout;
    col->addLayout(adminRows_);
    pendingTitle_ = new QLabel;
    col->addWidget(pendingTitle_);
    pendingRows_ = new QVBoxLayout;
    col->addLayout(pendingRows_);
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
                                  std::function<void()> action, const QString& status, AppIcon icon,
                                  const QString& fotoUrl)
{
    auto* card = new AppCard;
    card->setPadding(12);
    // Its own height always (taller when a name wraps): a long list scrolls
    // instead of squeezing cards.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* line = new QHBoxLayout;
    card->contentLayout()->addLayout(line);
    // The person's photo; without one (or until it loads) the role's glyph
    // on the skin's highlight, its colour made to read there.
    auto* avatar = new AppAvatar(icon == AppIcon::clock ? 46 : 50);
    avatar->setObjectName(QStringLiteral("rowAvatar"));
    avatar->setName(title);
    const AppTheme::ReadableFill look = AppTheme::readableFill(palette().highlight);
    avatar->setFallbackIcon(icon, look.fill, look.text);
    if (const QString address = ImageResolver::address(fotoUrl); !address.isEmpty())
        avatar->setImageUrl(QUrl(address));
    line->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    // Names and addresses wrap: on a phone-wide window the row keeps to its
    // width beside the action.
    // Names and addresses are stored data: shown as typed, never as markup.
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
    if (!status.isEmpty()) {
        auto* badge = new StateChip(status, StateChip::Tone::accent);
        texts->addWidget(badge, 0, Qt::AlignLeading);
    }
    line->addLayout(texts, 1);
    if (action) {
        auto* remove = new QPushButton(actionLabel);
        remove->setObjectName(QStringLiteral("rowAction"));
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

    // Super users: the name (or "Superusuario"), the address (or the uid),
    // the active state.
    if (superUsers_.isEmpty())
        superRows_->addWidget(new QLabel(AppTexts::noHaySuperusuariosEmpresa(lang)));
    for (const CompanyMemberModel& m : superUsers_) {
        const QString shownName =
            m.displayName && !m.displayName->trimmed().isEmpty() ? *m.displayName : AppTexts::superusuario(lang);
        const QString second = m.email && !m.email->trimmed().isEmpty() ? *m.email : m.uid;
        const QString uid = m.uid;
        const QString nombre = m.displayName.value_or(m.email.value_or(m.uid));
        QWidget* card = row(
            shownName, second, AppTexts::quitarSuperusuario(lang),
            [this, uid, nombre] { async::reportingFailures(removeSuperUser(uid, nombre)); },
            AppTexts::superusuarioActivo(lang));
        // A card on a card: its outline keeps it apart.
        card->setObjectName(QStringLiteral("superRow"));
        static_cast<AppCard*>(card)->setBorder(palette().border);
        superRows_->addWidget(card);
    }

    // Supervisors: the company's own super administrator is not one of
    // them; nobody takes the role from himself here.
    const QString me = AccessPolicy::accountUid().value_or(QString());
    const QString owner = overview_.superAdminUid.trimmed();
    int cards = 0;
    for (const AdminListEntry& a : overview_.admins) {
        const QString uid = a.uid.trimmed();
        if (!owner.isEmpty() && uid == owner)
            continue;
        const QString title = !a.nombre.trimmed().isEmpty()  ? a.nombre
                              : !a.email.trimmed().isEmpty() ? a.email
                                                             : AppTexts::sinNombre(lang);
        const QString email = a.email.trimmed() != title.trimmed() ? a.email.trimmed() : QString();
        SupervisorRef who{uid, QString(), a.email.trimmed(), title};
        adminRows_->addWidget(row(
            title, email.isEmpty() ? (a.hasProfile ? QString() : uid) : email, AppTexts::quitar(lang),
            uid == me ? std::function<void()>{} : [this, who] { async::reportingFailures(removeSupervisor(who)); },
            AppTexts::supervisorActivo(lang), AppIcon::personCheck, a.fotoUrl));
        ++cards;
    }
    for (const WorkerSupervisorEntry& w : overview_.workerSupervisors) {
        const QString title = w.exists && !w.nombre.isEmpty() ? w.nombre : AppTexts::supervisorActivo(lang);
        SupervisorRef who{w.uid, w.workerId, w.email, title};
        adminRows_->addWidget(row(
            title, w.email, AppTexts::quitar(lang),
            !me.isEmpty() && w.uid == me ? std::function<void()>{}
                                         : [this, who] { async::reportingFailures(removeSupervisor(who)); },
            AppTexts::supervisorActivo(lang), AppIcon::personCheck, w.fotoUrl));
        ++cards;
    }

    const QList<PendingPromotion> pending = pendingPromotions(overview_, workers_, lang);
    pendingTitle_->setVisible(!pending.isEmpty());
    for (const PendingPromotion& p : pending)
        pendingRows_->addWidget(row(
            p.nombre, p.email, AppTexts::cancelarPromocionPendiente(lang),
            [this, p] { async::reportingFailures(cancelPending(p.email, p.workerId, p.nombre)); },
            AppTexts::supervisorPendiente(lang), AppIcon::clock, p.fotoUrl));

    if (cards == 0 && pending.isEmpty() && superUsers_.isEmpty()) {
        auto* none = new EmptyState(AppIcon::people, AppTexts::noHayAdministradores(lang),
                                    AppTexts::anadePrimerAdministrador(lang));
        adminRows_->addWidget(none);
    }
    renderWorkerMode();
}

QList<GestionAdminsScreen::PendingPromotion> GestionAdminsScreen::pendingPromotions(
    const CompanyAdminsOverview& overview, const QList<PromotionWorker>& workers, const QString& lang)
{
    QSet<QString> supervisorIds;
    for (const QString& id : overview.adminWorkerIds)
        if (!id.trimmed().isEmpty())
            supervisorIds.insert(id.trimmed());
    QSet<QString> accountEmails;
    for (const AdminListEntry& a : overview.admins)
        if (const auto e = AdminRoleService::normalizeEmail(a.email))
            accountEmails.insert(*e);
    QList<PendingPromotion> out;
    QSet<QString> keys;
    for (const QString& stored : overview.pendingWorkerIds) {
        const QString id = stored.trimmed();
        if (id.isEmpty() || supervisorIds.contains(id) || keys.contains(QStringLiteral("worker:") + id))
            continue;
        keys.insert(QStringLiteral("worker:") + id);
        PendingPromotion p;
        p.workerId = id;
        p.nombre = AppTexts::trabajadorPendiente(lang);
        for (const PromotionWorker& w : workers)
            if (w.id.trimmed() == id) {
                p.email = AdminRoleService::normalizeEmail(w.uid).value_or(QString());
                p.fotoUrl = w.fotoUrl;
                if (!w.nombre.isEmpty())
                    p.nombre = w.nombre;
                break;
            }
        out.append(p);
    }
    for (const QString& stored : overview.pendingEmails) {
        const auto email = AdminRoleService::normalizeEmail(stored);
        if (!email || accountEmails.contains(*email))
            continue;
        QString workerId;
        QString nombre = AppTexts::supervisorPendiente(lang);
        QString foto;
        for (const PromotionWorker& w : workers)
            if (AdminRoleService::normalizeEmail(w.uid) == email) {
                workerId = w.id.trimmed();
                foto = w.fotoUrl;
                if (!w.nombre.isEmpty())
                    nombre = w.nombre;
                break;
            }
        if (!workerId.isEmpty() && supervisorIds.contains(workerId))
            continue;
        const QString key =
            workerId.isEmpty() ? QStringLiteral("email:") + *email : QStringLiteral("worker:") + workerId;
        if (keys.contains(key))
            continue;
        keys.insert(key);
        out.append({workerId, *email, nombre, foto});
    }
    std::stable_sort(out.begin(), out.end(), [](const PendingPromotion& a, const PendingPromotion& b) {
        return a.nombre.toLower() < b.nombre.toLower();
    });
    return out;
}

void GestionAdminsScreen::toastError(const QString& message)
{
    ToastService::show(this, AppTexts::error(languageCode()), message, QColor(kAdminsRed),
                       ToastService::defaultDuration, AppIcon::warning);
}

QCoro::Task<> GestionAdminsScreen::addByEmail()
{
    const QString typed = email_->text().trimmed();
    const QString lang = languageCode();
    email_->clearError();
    if (typed.isEmpty()) {
        email_->setError([](const QString& l) { return AppTexts::introduceEmail(l); });
        co_return;
    }
    if (busy_)
        co_return;
    busy_ = true;
    renderWorkerMode();
    QPointer<GestionAdminsScreen> self(this);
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
            r = co_await service.promoteWorkerToAdmin(empresaId, none, none, uid, none);
        }
        if (self) {
            if (r.promoted)
                ToastService::show(self, AppTexts::adminNombradoCorrectamente(lang), typed, QColor(kAdminsGreen));
            else
                self->toastInfo(AppTexts::supervisorPendientePorEmail(lang, typed));
            HapticService::mediumImpact();
            self->email_->setText({});
            self->avisarCambio();
        }
        // Someone named by an address hears of it by mail, when mail is set
        // up; the role is granted (or waits) whatever the mail does.
        if (const std::optional<QString> invitado = AdminRoleService::normalizeEmail(typed)) {
            const QString idioma = self ? self->inviteLang_->currentValue().toString() : lang;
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
            const auto* app = dynamic_cast<const AppException*>(&e);
            if (app && app->code() == QLatin1String("not-found"))
                self->toastError(AppTexts::usuarioDebeExistirPrimero(lang));
            else
                self->toastError(errorText(e));
        }
    }
    if (!self)
        co_return;
    busy_ = false;
    co_await reload();
}

QCoro::Task<> GestionAdminsScreen::addSuperUser()
{
    const QString typed = superEmail_->text().trimmed();
    const QString lang = languageCode();
    superEmail_->clearError();
    if (typed.isEmpty()) {
        superEmail_->setError([](const QString& l) { return AppTexts::introduceEmailOUidUsuario(l); });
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
            if ((!email || email->trimmed().isEmpty()) && typed.contains(QLatin1Char('@')))
                email = typed;
            const std::optional<QString> nombre = user->nombre;
            const QString uid = user->uid;
            co_await MembershipService::createOrUpdateSuperUserMembership(nombre, email, empresaId, uid);
            if (self) {
                self->superEmail_->setText({});
                self->toastInfo(AppTexts::superusuarioAsignadoEmpresa(lang));
                HapticService::mediumImpact();
                self->avisarCambio();
            }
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

QCoro::Task<> GestionAdminsScreen::removeSupervisor(SupervisorRef who)
{
    const QString lang = languageCode();
    QPointer<GestionAdminsScreen> self(this);
    const QString nombre = who.nombre.isEmpty() ? AppTexts::supervisorActivo(lang) : who.nombre;
    ConfirmDialog::Options ask;
    ask.title = AppTexts::eliminarAdministrador(lang);
    ask.message = AppTexts::eliminarComoAdministrador(lang, nombre);
    ask.confirmText = AppTexts::eliminarBoton(lang);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        std::optional<QString> email;
        if (!who.email.isEmpty())
            email = who.email;
        std::optional<QString> workerId;
        if (!who.workerId.isEmpty())
            workerId = who.workerId;
        const QString empresaId = empresaId_;
        const QString uid = who.uid;
        AdminRoleService adminRoleService;
        co_await adminRoleService.demoteFromAdmin(email, empresaId, uid, workerId);
        if (self) {
            self->toastInfo(AppTexts::rolAdministradorRetirado(lang, nombre));
            HapticService::mediumImpact();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (self)
        co_await self->reload();
}

QCoro::Task<> GestionAdminsScreen::cancelPending(QString email, QString workerId, QString nombre)
{
    const QString lang = languageCode();
    if (nombre.isEmpty())
        nombre = AppTexts::trabajador(lang);
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::cancelarPromocionPendiente(lang);
    ask.message = AppTexts::cancelarPromocionPendientePregunta(lang, nombre);
    ask.confirmText = AppTexts::cancelarPromocionPendiente(lang);
    ask.destructive = true;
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
        const QString empresaId = empresaId_;
        AdminRoleService roles;
        co_await roles.cancelPendingAdminPromotion(pendingEmail, empresaId, pendingWorker);
        if (self) {
            self->toastInfo(AppTexts::promocionPendienteCancelada(lang, nombre));
            HapticService::mediumImpact();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoCancelarPromocion(lang, errorText(e)));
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
    supervisorsTitle_->setText(AppTexts::supervisores(lang));
    superTitle_->setText(AppTexts::superusuarios(lang));
    superHint_->setText(AppTexts::superusuariosDescripcion(lang));
    superEmail_->setLabel(AppTexts::emailOUidUsuarioExistente(lang));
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
    for (QLabel* t : {adminsTitle_, pendingTitle_, superTitle_, supervisorsTitle_})
        t->setStyleSheet(title);
    superHint_->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:13px;"));
    superTitle_->setStyleSheet(QStringLiteral("font-size:17px;font-weight:800;color:%1;").arg(primary.name()));
    superIcon_->setColor(AppTheme::readableText(p.accentStrong, p.surface));
    for (AppCard* c : content_->findChildren<AppCard*>(QStringLiteral("superRow")))
        c->setBorder(p.border);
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
