/*
 * Shows a company's super users, supervisors and pending promotions, with the forms that add them.
 * The grants and removals started by the form and the row buttons end in reload(), which fetches
 * the state, stores it in members and calls render() to rebuild the rows from them. render() picks
 * one of three pages: loading, denied or the content. Language and theme changes reuse the stored
 * state without fetching. renderWorkerMode() redraws just the worker tile, for changes too small
 * for a full render.
 */
#include "screens/company/gestion_admins_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "screens/company/gestion_admins/admin_add_form.h"
#include "screens/company/gestion_admins/admin_row_card.h"
#include "screens/company/gestion_admins/admins_feedback.h"
#include "screens/company/gestion_admins/super_users_card.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

QString adminsErrorText(const std::exception& e)
{
    return userErrorText(e, AppearanceScope::current().languageCode());
}

namespace {

// takeAt hands over the item, which is deleted here; the widget goes by deleteLater, so a row
// still running its own click handler is not destroyed under it. The layouts given hold their
// widgets directly; a nested layout would lose its item but leave its widgets behind.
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
    // Embedded, the screen makes no bar: bar_ stays null, which retranslate checks.
    if (!embedded_) {
        bar_ = new AppBar(QString(), this);
        bar_->setBackVisible(true);
        page->addWidget(bar_);
    }
    // The pages must be added in this order: loading, denied, content. render() reaches the
    // content by index 2, since the scroll area around it is not kept in a member.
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
    adminsTitle_ = new QLabel;
    col->addWidget(adminsTitle_);
    // The ways to add one on a card of their own, above the list.
    form_ = new AdminAddForm(languageCode());
    connect(form_, &AdminAddForm::modeChanged, this, [this](int i) { setAddMode(i); });
    connect(form_, &AdminAddForm::addByEmail, this, [this] { async::reportingFailures(addByEmail()); });
    connect(form_, &AdminAddForm::pickWorker, this,
            [this] { async::reportingFailures(_seleccionarTrabajadorParaPromocion()); });
    connect(form_, &AdminAddForm::promoteWorker, this,
            [this] { async::reportingFailures(_agregarAdminPorTrabajador()); });
    col->addWidget(form_);
    // The list: the super users first, on a card with their heading, then
    // the supervisors and the promotions still pending.
    superCard_ = new SuperUsersCard([this] { async::reportingFailures(addSuperUser()); });
    col->addWidget(superCard_);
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

    // These two reach into the form, the card and the labels, so they run once all of them exist;
    // with loaded_ still false, the render inside shows the loading page until reload finishes.
    retranslate();
    applyTheme();
    async::reportingFailures(reload());
}

KALVENTO_ROUTE(GestionAdminsScreenArgs,
               [](const GestionAdminsScreenArgs& args) { return new GestionAdminsScreen(args); });

AppTextField* GestionAdminsScreen::emailField() const
{
    return form_->emailField();
}

AppDropdown* GestionAdminsScreen::inviteLanguage() const
{
    return form_->inviteLanguage();
}

AppTextField* GestionAdminsScreen::superUserField() const
{
    return superCard_->field();
}

QPushButton* GestionAdminsScreen::workerTile() const
{
    return form_->workerTile();
}

QLabel* GestionAdminsScreen::candidatesNote() const
{
    return form_->candidatesNote();
}

void GestionAdminsScreen::avisarCambio()
{
    if (onAdminsCambiados_)
        onAdminsCambiados_();
}

// Loads into locals and copies them to the members in one go after the last wait, so a redraw for
// a new language or theme in between still sees the old state whole.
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
            self->toastError(adminsErrorText(e));
    }
    // The workers that may be promoted; a failure is said on the tile.
    QList<PromotionWorker> workers;
    QString candidateError;
    if (manage) {
        // Kept apart from the block above, so that when the candidates fail, the lists already
        // fetched still show.
        try {
            AdminRoleService adminRoleService;
            workers = co_await adminRoleService.listarCandidatosPromocion(empresaId);
        } catch (const std::exception&) {
            // Asks the scope for the language, not the screen, which may be gone by now.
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
    // The pick survives a reload only while its worker is still a candidate; otherwise it is
    // dropped and the tile asks for one again.
    bool stillCandidate = false;
    for (const PromotionWorker& w : workers_)
        stillCandidate = stillCandidate || (w.candidate && w.id == selected_);
    if (!stillCandidate)
        selected_.clear();
    loaded_ = true;
    render();
}

// Rebuilds the rows from the stored members, so it can be called again whenever these or the
// language change. Before the first load, and without the right to manage, it stops early and
// leaves the rows alone.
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
    clear(superCard_->rows());

    // Super users: the name (or "Superusuario"), the address (or the uid),
    // the active state.
    if (superUsers_.isEmpty())
        superCard_->rows()->addWidget(new QLabel(AppTexts::noHaySuperusuariosEmpresa(lang)));
    for (const CompanyMemberModel& m : superUsers_) {
        const QString shownName =
            m.displayName && !m.displayName->trimmed().isEmpty() ? *m.displayName : AppTexts::superusuario(lang);
        const QString second = m.email && !m.email->trimmed().isEmpty() ? *m.email : m.uid;
        const QString uid = m.uid;
        const QString nombre = m.displayName.value_or(m.email.value_or(m.uid));
        AppCard* card = adminRowCard(
            shownName, second, AppTexts::quitarSuperusuario(lang),
            [this, uid, nombre] { async::reportingFailures(removeSuperUser(uid, nombre)); },
            AppTexts::superusuarioActivo(lang), AppIcon::personCheck, QString(), palette().highlight);
        // A card on a card: its outline keeps it apart.
        card->setObjectName(QStringLiteral("superRow"));
        card->setBorder(palette().border);
        superCard_->rows()->addWidget(card);
    }

    // Supervisors: the company's own super administrator is not one of
    // them; nobody takes the role from himself here.
    const QString me = AccessPolicy::accountUid().value_or(QString());
    const QString owner = overview_.superAdminUid.trimmed();
    // Counts the supervisors shown: a company whose only entry is its owner has 0 cards and, with
    // nobody pending and no super users, gets the empty state.
    int cards = 0;
    for (const AdminListEntry& a : overview_.admins) {
        const QString uid = a.uid.trimmed();
        // When the owner's uid is unknown nobody is skipped: an empty uid must not match entries
        // that have none.
        if (!owner.isEmpty() && uid == owner)
            continue;
        const QString title = !a.nombre.trimmed().isEmpty()  ? a.nombre
                              : !a.email.trimmed().isEmpty() ? a.email
                                                             : AppTexts::sinNombre(lang);
        // The address is dropped when it already serves as the title. The second line then falls
        // to the uid for an entry without a profile: no name, the address as title and hasProfile
        // false put the uid below it.
        const QString email = a.email.trimmed() != title.trimmed() ? a.email.trimmed() : QString();
        SupervisorRef who{uid, QString(), a.email.trimmed(), title};
        // An empty function makes adminRowCard leave out the button, which is how the user's own
        // row gets none.
        adminRows_->addWidget(adminRowCard(
            title, email.isEmpty() ? (a.hasProfile ? QString() : uid) : email, AppTexts::quitar(lang),
            uid == me ? std::function<void()>{} : [this, who] { async::reportingFailures(removeSupervisor(who)); },
            AppTexts::supervisorActivo(lang), AppIcon::personCheck, a.fotoUrl, palette().highlight));
        ++cards;
    }
    for (const WorkerSupervisorEntry& w : overview_.workerSupervisors) {
        const QString title = w.exists && !w.nombre.isEmpty() ? w.nombre : AppTexts::supervisorActivo(lang);
        SupervisorRef who{w.uid, w.workerId, w.email, title};
        // The check on me matters when no account uid is known: an empty one would otherwise equal
        // the empty uid of an entry and take its button away.
        adminRows_->addWidget(adminRowCard(
            title, w.email, AppTexts::quitar(lang),
            !me.isEmpty() && w.uid == me ? std::function<void()>{}
                                         : [this, who] { async::reportingFailures(removeSupervisor(who)); },
            AppTexts::supervisorActivo(lang), AppIcon::personCheck, w.fotoUrl, palette().highlight));
        ++cards;
    }

    const QList<PendingPromotion> pending = pendingPromotions(overview_, workers_, lang);
    pendingTitle_->setVisible(!pending.isEmpty());
    // The lambda copies p, since pending ends with this call while the button lives on.
    for (const PendingPromotion& p : pending)
        pendingRows_->addWidget(adminRowCard(
            p.nombre, p.email, AppTexts::cancelarPromocionPendiente(lang),
            [this, p] { async::reportingFailures(cancelPending(p.email, p.workerId, p.nombre)); },
            AppTexts::supervisorPendiente(lang), AppIcon::clock, p.fotoUrl, palette().highlight));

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
    return pendingPromotionsOf(overview, workers, lang);
}

void GestionAdminsScreen::toastError(const QString& message)
{
    ToastService::show(this, AppTexts::error(languageCode()), message, QColor(kAdminsRed),
                       ToastService::defaultDuration, AppIcon::warning);
}

// Row texts are set when the rows are made, so the closing render() is what translates them.
void GestionAdminsScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_)
        bar_->setTitle(AppTexts::admins(lang));
    denied_->setText(AppTexts::soloSuperAdminGestionaAdministradores(lang));
    adminsTitle_->setText(AppTexts::admins(lang));
    form_->retranslate(lang, mode_);
    pendingTitle_->setText(AppTexts::promocionesPendientes(lang));
    supervisorsTitle_->setText(AppTexts::supervisores(lang));
    superCard_->retranslate(lang);
    render();
}

void GestionAdminsScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const QColor primary = isDark() ? QColor(Qt::white) : QColor(0xFF111827);
    setAutoFillBackground(true);
    // Qualified, because palette() in this class gives the skin's colours and not Qt's palette.
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, p.background);
    pal.setColor(QPalette::WindowText, primary);
    setPalette(pal);
    content_->setAttribute(Qt::WA_StyledBackground);
    content_->setObjectName(QStringLiteral("adminsBody"));
    // The background is bound to the object name so that child widgets don't take it, while the
    // label colour reaches the labels inside whose own sheet sets no other.
    content_->setStyleSheet(QStringLiteral("QWidget#adminsBody{background:%1;} QLabel{color:%2;}")
                                .arg(p.background.name(), primary.name()));
    const QString title =
        QStringLiteral("font-size:18px;font-weight:800;margin-top:10px;color:%1;").arg(primary.name());
    for (QLabel* t : {adminsTitle_, pendingTitle_, supervisorsTitle_})
        t->setStyleSheet(title);
    superCard_->applyTheme(primary, AppTheme::readableText(p.accentStrong, p.surface), p.border);
    denied_->setStyleSheet(QStringLiteral("color:%1;font-size:15px;padding:24px;").arg(primary.name()));
    // The worker tile takes its colours from the brightness too.
    renderWorkerMode();
}

void GestionAdminsScreen::toastInfo(const QString& message)
{
    ToastService::show(this, AppTexts::aviso(languageCode()), message, QColor(0xFF3B82F6),
                       ToastService::defaultDuration, AppIcon::info);
}

// Switching drops the picked worker, so coming back to the tile starts without one. A value other
// than 1 counts as 0, the e-mail way: 2 gives 0.
void GestionAdminsScreen::setAddMode(int mode)
{
    mode_ = mode == 1 ? 1 : 0;
    selected_.clear();
    form_->showMode(mode_);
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

// Ignores an id that is no longer a candidate: the list may have been reloaded while the picker
// was open.
void GestionAdminsScreen::selectWorker(const QString& workerId)
{
    for (const PromotionWorker& w : workers_)
        if (w.candidate && w.id == workerId)
            selected_ = workerId;
    renderWorkerMode();
}

// The load error comes first because a failed load also leaves workers_ empty, which alone would
// read as a company without active workers.
QString GestionAdminsScreen::mensajeSinPromocionables() const
{
    const QString lang = languageCode();
    if (!candidateError_.isEmpty())
        return candidateError_ + QLatin1Char(' ') + AppTexts::intenteloDeNuevoEnUnosSegundos(lang);
    return workers_.isEmpty() ? AppTexts::noHayTrabajadoresActivosEmpresa(lang)
                              : AppTexts::noHayTrabajadoresPromocionables(lang);
}

// Derives the tile from workers_, selected_, candidateError_ and busy_. With 5 workers of whom 3
// are candidates, n is 3, the second line tells of 3 available, and the note shows since 3 differs
// from 5. After a failed load both counts are 0, so the note is hidden and the error text takes
// the second line.
void GestionAdminsScreen::renderWorkerMode()
{
    const QString lang = languageCode();
    const int n = int(candidates().size());
    QString nombre;
    for (const PromotionWorker& w : workers_)
        if (w.id == selected_)
            nombre = w.nombre.isEmpty() ? AppTexts::sinNombre(lang) : w.nombre;
    // An empty nombre means nothing is picked, as a picked worker without a name has been given a
    // substitute text above.
    const QString first = nombre.isEmpty() ? AppTexts::seleccionaUnTrabajador(lang) : nombre;
    const QString second =
        !candidateError_.isEmpty() || n == 0 ? mensajeSinPromocionables() : AppTexts::candidatosDisponibles(lang, n);
    form_->showWorker(first, second, !nombre.isEmpty(), !candidateError_.isEmpty(), n != workers_.size(), !busy_,
                      palette(), isDark());
}
