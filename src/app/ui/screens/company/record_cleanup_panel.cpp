/*
 * Offers a company's destructive actions as rows: four cleanups of records and, set apart, the
 * deletion of the company. The rows start hidden and loadRights shows those the user may use. Each
 * cleanup is a coroutine that goes the same way: count what would go, ask for confirmation with
 * those numbers, delete through a service that is also given the audit service, then show a toast
 * with the numbers the deletion returned. A failed count ends silently, a failed deletion shows
 * its error. Rows keep their text functions and tint, so restyle can renew words and colours.
 */
#include "screens/company/record_cleanup_panel.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_screen.h"
#include "providers/appearance_scope.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/company/empresa_deletion_service.h"
#include "services/company/empresa_record_cleanup_service.h"
#include "services/worker_record_cleanup_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// This value does double duty: addRow puts a divider above a row whose tint equals it, so giving
// it to another row adds a divider there, one that loadRights shows to super admins only.
constexpr QRgb kCleanupRed = 0xFFEF4444;
constexpr QRgb kCleanupGreen = 0xFF22C55E;
constexpr QRgb kCleanupOrange = 0xFFF97316;
constexpr QRgb kCleanupDeepOrange = 0xFFEA580C;
constexpr QRgb kCleanupAmber = 0xFFF59E0B;

// Read anew at each call: a coroutine keeps the value from its start for its own texts, while
// confirmTyped, snack and cleanupErrorText ask for the language of the moment.
QString lang()
{
    return AppearanceScope::current().languageCode();
}

QString cleanupErrorText(const std::exception& e)
{
    return userErrorText(e, lang());
}

// For people to read; the period cleanup sends the service ISO dates instead.
QString shown(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace

// empresaId_ is read from the member because the parameter has been moved from by then. Members
// initialise in the order the class declares them, so empresa_ has to stay declared before
// empresaId_.
RecordCleanupPanel::RecordCleanupPanel(CompanyId empresa, QString empresaNombre, QWidget* parent)
    : QWidget(parent),
      empresa_(std::move(empresa)),
      empresaId_(empresa_.value()),
      empresaNombre_(std::move(empresaNombre))
{
    // The layout comes first: addRow adds to layout(), which would be null without it.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    connect(addRow(AppIcon::person, &AppTexts::borrarRegistrosTrabajador,
                   &AppTexts::borrarRegistrosTrabajadorDescripcion, kCleanupOrange),
            &QPushButton::clicked, this, [this] { async::reportingFailures(_borrarRegistrosTrabajador()); });
    connect(addRow(AppIcon::layers, &AppTexts::limpiarRegistrosInternos, &AppTexts::limpiarRegistrosInternosDescripcion,
                   kCleanupOrange),
            &QPushButton::clicked, this, [this] { async::reportingFailures(_limpiarRegistrosInternosEmpresa()); });
    connect(addRow(AppIcon::calendar, &AppTexts::limpiarRegistrosPorPeriodo,
                   &AppTexts::limpiarRegistrosPorPeriodoDescripcion, kCleanupDeepOrange),
            &QPushButton::clicked, this, [this] { async::reportingFailures(_limpiarRegistrosPorPeriodo()); });
    connect(addRow(AppIcon::refresh, &AppTexts::limpiarRegistrosEmpresa, &AppTexts::limpiarRegistrosEmpresaDescripcion,
                   kCleanupDeepOrange),
            &QPushButton::clicked, this, [this] { async::reportingFailures(_reiniciarRegistrosEmpresa()); });
    // Kept in a member because loadRights shows this row by a different right than the others.
    deleteRow_ = addRow(AppIcon::warning, &AppTexts::zonaPeligro, &AppTexts::eliminarAdvertencia, QColor(kCleanupRed));
    connect(deleteRow_, &QPushButton::clicked, this, [this] { async::reportingFailures(_eliminarEmpresa()); });
    // Nothing is offered until the rights are known; if reading them fails, the rows stay hidden.
    for (QPushButton* row : rows_)
        row->setVisible(false);
    for (QWidget* d : dividers_)
        d->setVisible(false);
    // Words and colours follow the language, brightness and skin.
    AppTheme::follow(this, [this] { restyle(); });
    async::reportingFailures(loadRights());
}

// Takes the text functions themselves and not their results, so that restyle can ask them again in
// another language. The row goes into rows_ and rowParts_ alike; the caller connects the returned
// button.
QPushButton* RecordCleanupPanel::addRow(AppIcon icon, QString (*title)(const QString&),
                                        QString (*description)(const QString&), const QColor& tint)
{
    // An icon tile in the row's tint, a bold title over a smaller
    // description, and a chevron: a row that leads somewhere.
    auto* row = new QPushButton;
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(12, 10, 12, 10);
    across->setSpacing(12);
    auto* badge = new AppIconView(icon, 40, tint, row);
    badge->setFixedSize(40, 40);
    badge->setBackdrop(QColor(tint.red(), tint.green(), tint.blue(), 38));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    across->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    across->addLayout(texts, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 16, QColor(0xFF8E8E93), row);
    chevron->setFixedSize(16, 16);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto line = [&]() {
        auto* l = new QLabel(row);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(l);
        return l;
    };
    // A braced list is evaluated from left to right, so the first line() becomes the title and the
    // second the description below it. As arguments in parentheses their order would not be fixed.
    Row parts{row, line(), line(), title, description, tint};
    across->addWidget(chevron, 0, Qt::AlignVCenter);
    // A push button's size hint measures its own text, empty here, and not the labels inside; the
    // minimum keeps a row from collapsing and the policy lets it grow taller.
    row->setMinimumHeight(58);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (tint == QColor(kCleanupRed)) {
        // The danger zone stands apart from the cleanups.
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color:rgba(128,128,128,60);"));
        layout()->addWidget(divider);
        dividers_.append(divider);
    }
    layout()->addWidget(row);
    rows_.append(row);
    rowParts_.append(parts);
    return row;
}

void RecordCleanupPanel::restyle()
{
    const QString l = lang();
    const QColor surface = AppearanceScope::current().palette().surface;
    for (const Row& r : rowParts_) {
        // The tint, made to read on the row's faint fill over the card.
        const QColor under = QColor::fromRgbF(float(surface.redF() + (r.tint.redF() - surface.redF()) * 0.08),
                                              float(surface.greenF() + (r.tint.greenF() - surface.greenF()) * 0.08),
                                              float(surface.blueF() + (r.tint.blueF() - surface.blueF()) * 0.08));
        // The fill below has alpha 20 of 255, about 0.08, hence the mix above: on a white surface
        // the red tint gives roughly (254, 240, 240). The ink is chosen against that mixed colour
        // and not against the bare card.
        const QColor ink = AppTheme::readableText(r.tint, under);
        r.button->setStyleSheet(
            QStringLiteral("QPushButton{border-radius:14px;background:rgba(%1,%2,%3,20);border:none;}"
                           "QPushButton:hover,QPushButton:focus{background:rgba(%1,%2,%3,40);}")
                .arg(r.tint.red())
                .arg(r.tint.green())
                .arg(r.tint.blue()));
        r.title->setText(r.titleText(l));
        r.description->setText(r.descriptionText(l));
        r.title->setStyleSheet(
            QStringLiteral("color:%1;font-size:14px;font-weight:700;background:transparent;").arg(ink.name()));
        r.description->setStyleSheet(
            QStringLiteral("color:%1;font-size:12px;font-weight:400;background:transparent;").arg(ink.name()));
        // The button has no text of its own, so a screen reader gets its words here.
        r.button->setAccessibleName(r.titleText(l));
        r.button->setAccessibleDescription(r.descriptionText(l));
    }
}

// Looks at the first row only, which follows canEditCompanySettings; the delete row may differ.
// isHidden gives the answer even while the panel's window is not on screen.
bool RecordCleanupPanel::rowsShown() const
{
    return !rows_.isEmpty() && !rows_.first()->isHidden();
}

QCoro::Task<> RecordCleanupPanel::loadRights()
{
    QPointer<RecordCleanupPanel> self(this);
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(empresa_);
    if (!self)
        co_return;
    // Deleting the company takes a super admin; the cleanups take the right to edit the company's
    // settings.
    for (QPushButton* row : rows_)
        row->setVisible(row == deleteRow_ ? rights.isSuperAdmin : rights.canEditCompanySettings);
    for (QWidget* d : dividers_)
        d->setVisible(rights.isSuperAdmin);
    rightsLoaded_ = true;
}

void RecordCleanupPanel::snack(const QString& text, bool error)
{
    ToastService::show(this, error ? AppTexts::error(lang()) : AppTexts::listo(lang()), text,
                       QColor(error ? kCleanupRed : kCleanupGreen), ToastService::defaultDuration,
                       error ? AppIcon::warning : AppIcon::check);
}

// The strings come by value because a coroutine can outlive the expression that started it, and
// references to temporaries would dangle. Only the reset of all records passes true for red; the
// internal and the period cleanup get the amber button.
QCoro::Task<bool> RecordCleanupPanel::confirmTyped(QString title, QString question, int registros, int ubicaciones,
                                                   bool red)
{
    const QString l = lang();
    // What would go, in an amber panel; with nothing to delete the panel
    // says so and the button stays off whatever is typed.
    const bool something = registros > 0 || ubicaciones > 0;
    ConfirmDialog::Options ask;
    ask.title = title;
    ask.message = question;
    ask.notice = something ? AppTexts::resumenEliminacionRegistros(l, registros, ubicaciones)
                           : AppTexts::noHayRegistrosParaLimpiar(l);
    ask.noticeColor = QColor(kCleanupAmber);
    ask.requiredText = empresaNombre_;
    ask.requiredLabel = AppTexts::escribirNombreEmpresaParaConfirmar(l, empresaNombre_);
    ask.confirmColor = red ? QColor(kCleanupRed) : QColor(kCleanupAmber);
    ask.confirmAllowed = something;
    co_return co_await ConfirmDialog::ask(this, ask);
}

// Names the chosen scope for the confirmation: a month as 05/2030, a range as 01/05/2030 -
// 31/05/2030, everything by the general label. A missing date becomes an empty string, since an
// empty optional must not be dereferenced.
QString RecordCleanupPanel::_workerCleanupScopeLabel(const WorkerCleanupSelection& s, const QString& l)
{
    switch (s.scope) {
    case WorkerCleanupScope::month:
        return AppTexts::mesConValor(l, s.start ? s.start->toString(QStringLiteral("MM/yyyy")) : QString());
    case WorkerCleanupScope::customRange:
        return (s.start ? shown(*s.start) : QString()) + QStringLiteral(" - ") + (s.end ? shown(*s.end) : QString());
    case WorkerCleanupScope::all:
        break;
    }
    return AppTexts::borrarRegistrosTrabajador(l);
}

// Goes from the list of workers through the selection sheet, a count and a confirmation to the
// deletion; leaving at any step before the last deletes nothing. The service and the copied values
// are locals, so they live in the coroutine's frame for the whole run.
QCoro::Task<> RecordCleanupPanel::_borrarRegistrosTrabajador()
{
    QPointer<RecordCleanupPanel> self(this);
    const QString l = lang();
    WorkerRecordCleanupService service;
    QList<WorkerCleanupTarget> targets;
    try {
        targets = co_await service.loadCleanupTargets(empresaId_);
    } catch (const std::exception&) {
        co_return;  // a failed read deletes nothing and says nothing
    }
    if (!self)
        co_return;
    if (targets.isEmpty()) {
        snack(QStringLiteral("⚠️ ") + AppTexts::noHayTrabajadoresDisponiblesEmpresa(l), false);
        co_return;
    }
    const QColor color = color_;
    const std::optional<WorkerCleanupSelection> picked = co_await WorkerCleanupSheet::pick(this, targets, color);
    if (!self || !picked)
        co_return;
    const WorkerCleanupSelection sel = *picked;
    // A reference into sel, which is a copy in the coroutine's frame and so stays valid across the
    // waits.
    const WorkerCleanupTarget& who = sel.target;
    // Named before any co_await: GCC 12 destroys temporaries made inside one twice.
    std::optional<QString> uid;
    // An empty uid is passed on as no uid at all, not as an empty string.
    if (!who.workerUid.isEmpty())
        uid = who.workerUid;
    std::optional<QDateTime> desde;
    std::optional<QDateTime> hasta;
    // A bound the selection lacks stays unset. The count and the deletion get the same two values,
    // so the confirmation speaks of the same range that is then deleted.
    if (sel.start)
        desde = QDateTime(*sel.start, QTime(0, 0));
    if (sel.end)
        hasta = QDateTime(*sel.end, QTime(0, 0));
    const QString empresaId = empresaId_;
    const QString workerId = who.workerId;
    const QString workerName = who.workerName;
    const QString scopeName = sel.scopeName();
    WorkerRecordCleanupSummary counts;
    try {
        counts = co_await service.countWorkerRecords(empresaId, workerId, uid, desde, hasta);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    // Stops only when both are zero; 0 records with 3 locations still goes on to the dialog.
    if (counts.registrosDeleted < 1 && counts.ubicacionesDeleted < 1) {
        snack(QStringLiteral("ℹ️ ") + AppTexts::noSeEncontraronRegistrosTrabajador(l, who.workerName), false);
        co_return;
    }
    const bool all = sel.scope == WorkerCleanupScope::all;
    ConfirmDialog::Options ask;
    ask.title = AppTexts::confirmarBorrado(l);
    ask.message = AppTexts::trabajadorAlcance(l, who.workerName, _workerCleanupScopeLabel(sel, l));
    ask.notice = AppTexts::seEliminaranRegistrosYUbicaciones(l, counts.registrosDeleted, counts.ubicacionesDeleted);
    ask.noticeColor = QColor(kCleanupAmber);
    ask.confirmColor = QColor(kCleanupRed);
    ask.confirmText = all ? AppTexts::borrarTodo(l) : AppTexts::confirmar(l);
    // Deleting everything asks for the worker's name to be typed; a month or a range needs only
    // the button.
    if (all) {
        ask.requiredText = who.workerName;
        ask.requiredLabel = AppTexts::escribeNombreParaConfirmarBorradoTotal(l, who.workerName);
    }
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    HapticService::heavyImpact();
    AdminAuditService audit;
    try {
        const WorkerRecordCleanupSummary done = co_await service.deleteWorkerRecordsWithAudit(
            audit, empresaId, workerId, uid, workerName, scopeName, desde, hasta);
        // By now the deletion has returned; without the panel only the signal, the haptic and the
        // toast are left out.
        if (!self)
            co_return;
        emit self->registrosTrabajadorEliminados();
        HapticService::mediumImpact();
        // The numbers come from the deletion and not from the earlier count, as records may have
        // changed in between.
        self->snack(QStringLiteral("✅ ")
                        + AppTexts::registrosTrabajadorEliminados(l, done.registrosDeleted, done.ubicacionesDeleted,
                                                                  who.workerName),
                    false);
    } catch (const std::exception& e) {
        HapticService::heavyImpact();
        if (self)
            self->snack(QStringLiteral("❌ ") + AppTexts::error(l) + QStringLiteral(": ") + cleanupErrorText(e), true);
    }
}

QCoro::Task<> RecordCleanupPanel::_limpiarRegistrosInternosEmpresa()
{
    QPointer<RecordCleanupPanel> self(this);
    const QString l = lang();
    EmpresaRecordCleanupService service;
    WorkerRecordCleanupSummary counts;
    try {
        counts = co_await service.contarInternos(empresaId_);
    } catch (const std::exception&) {
        co_return;  // a failed count deletes nothing and says nothing
    }
    if (!self)
        co_return;
    QString title = AppTexts::limpiarRegistrosInternos(l);
    QString question = AppTexts::limpiarRegistrosInternosConfirmacion(l, empresaNombre_);
    // The company's name has to be typed here. With both counts at zero the dialog cannot be
    // confirmed, so the run ends at the check below.
    const bool confirmed = co_await confirmTyped(std::move(title), std::move(question), counts.registrosDeleted,
                                                 counts.ubicacionesDeleted, false);
    if (!confirmed)
        co_return;
    HapticService::warning();
    AdminAuditService audit;
    try {
        const auto done = co_await service.limpiarInternos(audit, empresaId_);
        HapticService::success();
        if (self)
            self->snack(QStringLiteral("✅ ")
                            + AppTexts::registrosInternosEliminados(l, done.registrosDeleted, done.ubicacionesDeleted),
                        false);
    } catch (const std::exception& e) {
        HapticService::warning();
        if (self)
            self->snack(QStringLiteral("❌ ") + AppTexts::error(l) + QStringLiteral(": ") + cleanupErrorText(e), true);
    }
}

QCoro::Task<> RecordCleanupPanel::_limpiarRegistrosPorPeriodo()
{
    QPointer<RecordCleanupPanel> self(this);
    const QString l = lang();
    const QDate today = QDate::currentDate();
    // Opens on the first of this month and reaches from five years back to the end of next year:
    // in 2030, from 1 January 2025 to 31 December 2031.
    const std::optional<QDate> start = co_await AppDatePicker::pickDate(
        this, QDate(today.year(), today.month(), 1), QDate(today.year() - 5, 1, 1), QDate(today.year() + 1, 12, 31));
    if (!self || !start)
        co_return;
    // The start is also the earliest end, so the range cannot run backwards; the same day may be
    // chosen for both.
    const std::optional<QDate> end =
        co_await AppDatePicker::pickDate(this, *start, *start, QDate(today.year() + 1, 12, 31));
    if (!self || !end)
        co_return;
    // The service gets ISO text such as 2030-05-01, the same for the count and the deletion; the
    // user sees 01/05/2030.
    const QString from = start->toString(Qt::ISODate);
    const QString to = end->toString(Qt::ISODate);
    EmpresaRecordCleanupService service;
    WorkerRecordCleanupSummary counts;
    try {
        counts = co_await service.contarPeriodo(empresaId_, from, to);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    QString title = AppTexts::limpiarRegistrosPorPeriodo(l);
    QString question = AppTexts::limpiarRegistrosPeriodoConfirmacion(l, empresaNombre_, shown(*start), shown(*end));
    const bool confirmed = co_await confirmTyped(std::move(title), std::move(question), counts.registrosDeleted,
                                                 counts.ubicacionesDeleted, false);
    if (!confirmed)
        co_return;
    HapticService::heavyImpact();
    AdminAuditService audit;
    try {
        const auto done = co_await service.limpiarPeriodo(audit, empresaId_, from, to);
        HapticService::mediumImpact();
        if (self)
            self->snack(QStringLiteral("✅ ")
                            + AppTexts::registrosPeriodoEliminados(l, done.registrosDeleted, done.ubicacionesDeleted,
                                                                   shown(*start), shown(*end)),
                        false);
    } catch (const std::exception& e) {
        HapticService::heavyImpact();
        if (self)
            self->snack(QStringLiteral("❌ ") + AppTexts::error(l) + QStringLiteral(": ") + cleanupErrorText(e), true);
    }
}

QCoro::Task<> RecordCleanupPanel::_reiniciarRegistrosEmpresa()
{
    QPointer<RecordCleanupPanel> self(this);
    const QString l = lang();
    EmpresaRecordCleanupService service;
    WorkerRecordCleanupSummary counts;
    try {
        counts = co_await service.contarTodo(empresaId_);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    QString title = AppTexts::limpiarRegistrosEmpresa(l);
    QString question = AppTexts::limpiarRegistrosConfirmacion(l, empresaNombre_);
    // The last argument gives the red button, as this cleanup has no worker or period to narrow
    // it.
    const bool confirmed = co_await confirmTyped(std::move(title), std::move(question), counts.registrosDeleted,
                                                 counts.ubicacionesDeleted, true);
    if (!confirmed)
        co_return;
    HapticService::heavyImpact();
    AdminAuditService audit;
    try {
        const auto done = co_await service.reiniciar(audit, empresaId_);
        HapticService::mediumImpact();
        if (self)
            self->snack(QStringLiteral("✅ ")
                            + AppTexts::registrosEmpresaReiniciados(l, done.registrosDeleted, done.ubicacionesDeleted),
                        false);
    } catch (const std::exception& e) {
        HapticService::heavyImpact();
        if (self)
            self->snack(QStringLiteral("❌ ") + AppTexts::error(l) + QStringLiteral(": ") + cleanupErrorText(e), true);
    }
}

// Unlike the cleanups it counts nothing and asks for no typed name; the destructive dialog is the
// only step before the deletion. Warnings do not stop it: the company counts as deleted and the
// screen closes, while an exception shows the error and leaves the screen open.
QCoro::Task<> RecordCleanupPanel::_eliminarEmpresa()
{
    QPointer<RecordCleanupPanel> self(this);
    const QString l = lang();
    ConfirmDialog::Options ask;
    ask.title = QStringLiteral("⚠️ ") + AppTexts::eliminarBoton(l);
    ask.message =
        AppTexts::eliminarConfirmacion(l, empresaNombre_) + QStringLiteral("\n\n") + AppTexts::eliminarAdvertencia(l);
    ask.confirmText = QStringLiteral("⚠️ ") + AppTexts::eliminarBoton(l);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    HapticService::heavyImpact();
    try {
        EmpresaDeletionService empresaDeletionService;
        const EmpresaDeletionResult result = co_await empresaDeletionService.eliminarEmpresa(empresaId_);
        HapticService::mediumImpact();
        // The deletion has returned even when the panel is gone; there is then no toast, no signal
        // and no screen to close from here.
        if (!self)
            co_return;
        if (result.warnings.isEmpty())
            self->snack(AppTexts::empresa(l) + QStringLiteral(" ") + AppTexts::eliminada(l), false);
        else {
            QStringList warnings;
            // A warning is called with the language, so it is turned into words only here.
            for (const UserText& warning : result.warnings)
                warnings << warning(l);
            ToastService::show(self, AppTexts::empresa(l) + QStringLiteral(" ") + AppTexts::eliminada(l),
                               warnings.join(QLatin1Char('\n')), QColor(0xFFF59E0B), ToastService::defaultDuration,
                               AppIcon::warning);
        }
        // Sent before closeScreen, which may end the panel's life.
        emit self->empresaEliminada();
        // The company is gone either way: the screen that showed it closes.
        for (QWidget* w = self->parentWidget(); w; w = w->parentWidget())
            if (auto* screen = qobject_cast<AppScreen*>(w)) {
                // Only the nearest AppScreen is closed; the break keeps the walk from reaching the
                // screens around it.
                screen->closeScreen(true);
                break;
            }
    } catch (const std::exception& e) {
        HapticService::heavyImpact();
        if (self)
            self->snack(QStringLiteral("❌ ") + AppTexts::error(l) + QStringLiteral(": ") + cleanupErrorText(e), true);
    }
}
