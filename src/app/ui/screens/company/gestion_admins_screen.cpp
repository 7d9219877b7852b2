#include "screens/company/gestion_admins_screen.h"

#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr QRgb kRed = 0xFFEF4444;
constexpr QRgb kGreen = 0xFF22C55E;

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

GestionAdminsScreen::GestionAdminsScreen(QString empresaId, bool embedded, QWidget* parent)
    : AppScreen(parent), empresaId_(std::move(empresaId)), embedded_(embedded)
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
    denied_->setAlignment(Qt::AlignCenter);
    denied_->setWordWrap(true);
    stack_->addWidget(denied_);

    content_ = new QWidget;
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(16, 12, 16, 32);
    col->setSpacing(10);
    const auto addRow = [&](AppTextField*& field, QPushButton*& button, std::function<void()> action) {
        auto* line = new QHBoxLayout;
        field = new AppTextField;
        button = new QPushButton;
        connect(button, &QPushButton::clicked, this, action);
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, action);
        line->addWidget(field, 1);
        line->addWidget(button, 0, Qt::AlignBottom);
        col->addLayout(line);
    };
    adminsTitle_ = new QLabel;
    col->addWidget(adminsTitle_);
    addRow(email_, add_, [this] { addByEmail(); });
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
    addRow(superEmail_, addSuper_, [this] { addSuperUser(); });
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
    reload();
}

KALVENTO_ROUTE(Routes::gestionAdmins, [](const QVariantMap& args) {
    return new GestionAdminsScreen(args.value(QStringLiteral("empresaId")).toString());
});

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
            overview = co_await AdminRoleService().listarAdministradores(empresaId);
            superUsers = co_await MembershipService::listActiveSuperUsers(empresaId);
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(errorText(e));
    }
    if (!self)
        co_return;
    canManage_ = manage;
    overview_ = overview;
    superUsers_ = superUsers;
    loaded_ = true;
    render();
}

QWidget* GestionAdminsScreen::row(const QString& title, const QString& subtitle, const QString& actionLabel,
                                  std::function<void()> action)
{
    auto* card = new AppCard;
    card->setPadding(12);
    auto* line = new QHBoxLayout;
    card->contentLayout()->addLayout(line);
    auto* avatar = new AppAvatar(40);
    avatar->setName(title);
    line->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(title);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;"));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle);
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
        adminRows_->addWidget(row(title, subtitle, AppTexts::quitarRolAdministrador(lang),
                                  owner ? std::function<void()>{} : [this, uid, title] { removeAdmin(uid, title); }));
    }
    for (const QString& w : overview_.adminWorkerIds)
        adminRows_->addWidget(row(w, AppTexts::trabajador(lang), {}, {}));
    const bool anyPending = !overview_.pendingEmails.isEmpty() || !overview_.pendingWorkerIds.isEmpty();
    pendingTitle_->setVisible(anyPending);
    for (const QString& e : overview_.pendingEmails)
        pendingRows_->addWidget(row(e, AppTexts::supervisorPendiente(lang), AppTexts::cancelar(lang),
                                    [this, e] { cancelPending(e, {}); }));
    for (const QString& w : overview_.pendingWorkerIds)
        pendingRows_->addWidget(row(w, AppTexts::trabajadorPendiente(lang), AppTexts::cancelar(lang),
                                    [this, w] { cancelPending({}, w); }));
    if (superUsers_.isEmpty())
        superRows_->addWidget(new QLabel(AppTexts::noHaySuperusuariosEmpresa(lang)));
    for (const CompanyMemberModel& m : superUsers_) {
        const QString title = m.displayName.value_or(m.email.value_or(m.uid));
        const QString uid = m.uid;
        superRows_->addWidget(row(title, AppTexts::superusuarioActivo(lang), AppTexts::quitarSuperusuario(lang),
                                  [this, uid, title] { removeSuperUser(uid, title); }));
    }
}

void GestionAdminsScreen::toastError(const QString& message)
{
    ToastService::show(this, AppTexts::error(languageCode()), message, QColor(kRed), ToastService::defaultDuration,
                       AppIcon::warning);
}

QCoro::Task<> GestionAdminsScreen::addByEmail()
{
    const std::optional<QString> email = AdminRoleService::normalizeEmail(email_->text());
    const QString lang = languageCode();
    if (!email) {
        email_->setError(AppTexts::emailInvalido(lang));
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
            ToastService::show(self, r.promoted ? AppTexts::adminNombradoCorrectamente(lang)
                                                : AppTexts::supervisorPendiente(lang),
                               r.promoted ? *email : AppTexts::supervisorPendientePorEmail(lang, *email), QColor(kGreen));
            self->email_->setText({});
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

QCoro::Task<> GestionAdminsScreen::addSuperUser()
{
    const std::optional<QString> email = AdminRoleService::normalizeEmail(superEmail_->text());
    const QString lang = languageCode();
    if (!email) {
        superEmail_->setError(AppTexts::emailInvalido(lang));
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
                               QColor(kGreen));
            self->superEmail_->setText({});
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
    if (!co_await ConfirmDialog::ask(this, ask) || !self)
        co_return;
    try {
        co_await AdminRoleService().demoteFromAdmin(std::nullopt, empresaId_, uid, std::nullopt);
        if (self)
            ToastService::show(self, AppTexts::quitarRolAdministrador(lang), AppTexts::rolAdministradorRetirado(lang, nombre),
                               QColor(kGreen));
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
    if (!co_await ConfirmDialog::ask(this, ask) || !self)
        co_return;
    try {
        co_await AdminRoleService().cancelPendingAdminPromotion(
            email.isEmpty() ? std::nullopt : std::optional(email), empresaId_,
            workerId.isEmpty() ? std::nullopt : std::optional(workerId));
        if (self)
            ToastService::show(self, AppTexts::cancelarPromocionPendiente(lang),
                               AppTexts::promocionPendienteCancelada(lang, nombre), QColor(kGreen));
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
    if (!co_await ConfirmDialog::ask(this, ask) || !self)
        co_return;
    try {
        co_await MembershipService::removeMembership(empresaId_, uid);
        if (self)
            ToastService::show(self, AppTexts::quitarSuperusuario(lang), AppTexts::accesoSuperusuarioRetirado(lang),
                               QColor(kGreen));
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
    email_->setPlaceholder(QStringLiteral("nombre@empresa.com"));
    add_->setText(AppTexts::anadir(lang));
    pendingTitle_->setText(AppTexts::promocionesPendientes(lang));
    superTitle_->setText(AppTexts::superusuarios(lang));
    superHint_->setText(AppTexts::superusuariosDescripcion(lang));
    superEmail_->setLabel(AppTexts::superusuario(lang));
    superEmail_->setPlaceholder(QStringLiteral("nombre@empresa.com"));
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
    const QString title = QStringLiteral("font-size:18px;font-weight:800;margin-top:10px;color:%1;").arg(primary.name());
    for (QLabel* t : {adminsTitle_, pendingTitle_, superTitle_})
        t->setStyleSheet(title);
    superHint_->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:13px;"));
    denied_->setStyleSheet(QStringLiteral("color:%1;font-size:15px;padding:24px;").arg(primary.name()));
}
