/*
 * Runs the flows behind the company settings: the rights check, the load, the full save, and the
 * choice of logo, colour and zone. The first show leads through load() and _verificarPermiso() to
 * _cargarDatosEmpresa(), which fills the form and records two baselines that later edits are
 * compared with. Colour and zone live in the screen and are handed down to the cards by
 * updateForm(), so a change to them must be followed by that call. The flows hold a QPointer to
 * the screen and test it after waiting, since the screen can be destroyed meanwhile.
 */
#include "screens/company/editar_empresa_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/company/device_position_card.h"
#include "screens/company/editar_empresa/codigo_card.h"
#include "screens/company/editar_empresa/color_card.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "screens/company/editar_empresa/empresa_settings_form.h"
#include "screens/company/editar_empresa/logo_card.h"
#include "screens/company/editar_empresa/report_card.h"
#include "screens/company/editar_empresa/settings_pages.h"
#include "screens/company/editar_empresa/settings_prompts.h"
#include "screens/company/editar_empresa/zona_card.h"
#include "screens/company/record_cleanup_panel.h"
#include "screens/maps/mapa_selector_screen_args.h"
#include "services/access_policy.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/snack_bar.h"
#include "widgets/unsaved_changes.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

void EditarEmpresaScreen::setLogoPicker(LogoPicker picker)
{
    LogoCard::setPicker(std::move(picker));
}

EditarEmpresaScreen::EditarEmpresaScreen(const EditarEmpresaScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      embedded_(args.embedded)
{
    setObjectName(QStringLiteral("EditarEmpresaScreen"));
    // An empty callback is not connected, because calling an empty std::function throws. With this
    // screen as the context, the connection ends when the screen is destroyed.
    if (args.onGuardado)
        connect(this, &EditarEmpresaScreen::guardado, this, args.onGuardado);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!embedded_) {
        bar_ = new AppBar(QString(), this);
        bar_->setBackVisible(true);
        // Changes only the full save stores are not dropped without a word.
        bar_->setBackHandler([this] { async::reportingFailures(salir()); });
        barSave_ = bar_->addAction(AppIcon::download, QString());
        barSave_->setObjectName(QStringLiteral("barSave"));
        connect(barSave_, &QAbstractButton::clicked, this, [this] {
            // The bar's action also wants something to save, while the button in the form starts
            // _guardar() whenever no save is running.
            if (!guardando_ && hasPendingChanges()) {
                async::reportingFailures(_guardar());
            }
        });
        col->addWidget(bar_);
    }
    stack_ = new SettingsPages(this);
    connect(stack_->failedPage(), &EmptyState::actionTriggered, this, [this] { async::reportingFailures(load()); });
    sections_ = new EmpresaSettingsForm(empresa_, empresaNombre_, this);
    wireForm();
    form_ = sections_->view();
    stack_->addPages(form_);
    col->addWidget(stack_, 1);
    showPage(Page::locked);
    // The first texts and colours are set here, because a virtual call made while the base class
    // was being constructed could not reach these overrides. Both end in updateForm(), which reads
    // sections_, so they have to come after the form is built.
    retranslate();
    applyTheme();
}

void EditarEmpresaScreen::wireForm()
{
    // These pointers are shortcuts into sections_, taken once. The connections below and the load
    // and save flows use them, so this must run right after sections_ is created.
    logos_ = sections_->logos();
    nombre_ = sections_->nombre();
    email_ = sections_->email();
    codigo_ = sections_->codigo();
    devicePosition_ = sections_->devicePosition();
    report_ = sections_->report();
    connect(logos_, &LogoCard::pickRequested, this,
            [this](bool isDark) { async::reportingFailures(_seleccionarLogo(isDark)); });
    connect(logos_, &LogoCard::removeRequested, this, [this](bool isDark) { _marcarLogoComoEliminado(isDark); });
    connect(sections_->colorCard(), &ColorCard::tapped, this,
            [this] { async::reportingFailures(_abrirColorPicker()); });
    connect(sections_->zona(), &ZonaCard::pickRequested, this,
            [this] { async::reportingFailures(_abrirMapaSelector()); });
    connect(devicePosition_, &DevicePositionCard::mensaje, this, &EditarEmpresaScreen::snack);
    // The report card saves through this callback, apart from the full save;
    // _guardarAdminSettings() then reads the settings back from the card.
    report_->setSaver([this] { return _guardarAdminSettings(); });
    connect(report_, &ReportCard::cambiado, this, [this] { updateForm(); });
    connect(report_, &ReportCard::mensaje, this, &EditarEmpresaScreen::snack);
    // A worker's cleanup puts the stored company back into the form, as any
    // other reload does.
    connect(report_->cleanupPanel(), &RecordCleanupPanel::registrosTrabajadorEliminados, this,
            [this] { async::reportingFailures(_cargarDatosEmpresa()); });
    connect(sections_->saveButton(), &QAbstractButton::clicked, this, [this] {
        if (!guardando_) {
            async::reportingFailures(_guardar());
        }
    });
    // Each edit compares the whole form with the baseline again, so typing a value and then
    // undoing it switches the bar's save action off again.
    for (AppTextField* f : {nombre_, email_, codigo_->field()})
        connect(f, &AppTextField::textChanged, this, [this] { updateForm(); });
}

QWidget* EditarEmpresaScreen::logoTile(bool isDark) const
{
    return logos_->tile(isDark);
}

EditarEmpresaScreen::LogoShows EditarEmpresaScreen::logoShows(bool isDark) const
{
    // Both name the same four states in the same order.
    static_assert(int(LogoCard::Shows::error) == int(LogoShows::error));
    // The cast goes by number, so a state added or moved in one enum has to be added or moved in
    // the other as well.
    return LogoShows(int(logos_->shows(isDark)));
}

AppTextField* EditarEmpresaScreen::codigoField() const
{
    return codigo_->field();
}

ReportSettings& EditarEmpresaScreen::reportSettings()
{
    return report_->settings();
}

RecordCleanupPanel* EditarEmpresaScreen::cleanupPanel() const
{
    return report_->cleanupPanel();
}

void EditarEmpresaScreen::layoutForWidth()
{
    sections_->layoutForWidth(responsiveInfoFor(this));
}

void EditarEmpresaScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    layoutForWidth();
}

void EditarEmpresaScreen::showEvent(QShowEvent* event)
{
    AppScreen::showEvent(event);
    layoutForWidth();
    // Later shows only lay the form out again: returning to this screen must not reload it over
    // unsaved edits.
    if (!started_) {
        started_ = true;
        async::reportingFailures(load());
    }
}

QCoro::Task<> EditarEmpresaScreen::load()
{
    // Set here too, so that a load() called before the first show is not followed by a second one
    // from showEvent(). The retry button also comes this way and so repeats the rights check.
    started_ = true;
    co_await _verificarPermiso();
}

QCoro::Task<> EditarEmpresaScreen::_verificarPermiso()
{
    QPointer<EditarEmpresaScreen> self(this);
    // Starts as false, so a rights check that throws leaves the screen locked, just like a
    // refusal.
    bool allowed = false;
    try {
        // This company's own rights decide, not a role of the account.
        const CompanyPermissions rights = co_await AccessPolicy::rightsIn(empresa_);
        allowed = rights.canEditCompanySettings;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error comprobando permisos:" << e.what();
    }
    if (!self)
        co_return;
    allowed_ = allowed;
    if (!allowed_) {
        showPage(Page::locked);
        co_return;
    }
    co_await _cargarDatosEmpresa();
}

QCoro::Task<> EditarEmpresaScreen::_cargarDatosEmpresa()
{
    QPointer<EditarEmpresaScreen> self(this);
    // Only the first load, or one after a failure, shows the loading page; a later reload leaves
    // the form in view until the new data is there.
    if (!loaded_)
        showPage(Page::loading);
    try {
        // The counter tells whether a report setting was changed during the read. If it is 2 here
        // and a change raises it to 3, the settings set aside before fillFrom() are put back after
        // it; if it is still 2, the loaded ones stand.
        const int reportEdits = reportEdits_;
        EmpresaSettingsService empresaSettingsService;
        const auto settings = co_await empresaSettingsService.cargar(empresaId_);
        if (!self)
            co_return;
        if (!settings)
            throw AppException(EmpresaSettingsService::kEmpresaNoEncontrada, QStringLiteral("not-found"));
        // A report setting changed (and saved) while this read was under way
        // is newer than what it read: the read must not switch it back.
        const ReportSettings changed = report_->settings();
        fillFrom(*settings);
        if (reportEdits != reportEdits_)
            report_->settings() = changed;
        loaded_ = true;
        // The baselines are made from the filled form and not from the record, so they must come
        // after fillFrom() and after the report settings are put back. Taken earlier, they would
        // describe the old contents and a fresh load would look edited.
        baseline_ = saveSnapshot();
        formBaseline_ = formSnapshot();
        showPage(Page::form);
        applyTheme();  // the company colour tints the preview and the actions
        devicePosition_->setZonaCentro(lat_, lng_);
        co_await devicePosition_->cargar();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("Error cargando empresa: ") + QString::fromUtf8(e.what());
        // Saving from a partial form would put defaults over stored values:
        // no form until a load went through.
        loaded_ = false;
        baseline_.reset();
        formBaseline_.reset();
        stack_->failedPage()->setMessage(userErrorText(e, languageCode()));
        showPage(Page::failed);
    }
}

// Puts a stored company into the form and into the screen's own colour and zone. It sets no
// baseline and refreshes nothing, so callers do both afterwards.
void EditarEmpresaScreen::fillFrom(const EmpresaSettings& s)
{
    sections_->fillFrom(s);
    lat_ = s.latitudCentro;
    lng_ = s.longitudCentro;
    radio_ = s.radioKm;
    color_ = QColor::fromRgba(s.color);
    // A company stored without a name keeps the one known so far, at first the name the screen was
    // opened with, so the cleanup panel is not given an empty one for it.
    if (!s.nombre.isEmpty())
        empresaNombre_ = s.nombre;
    if (report_) {
        report_->cleanupPanel()->setEmpresaNombre(empresaNombre_);
        report_->cleanupPanel()->setColorEmpresa(color_);
    }
}

// Colour and zone are passed in because the screen holds them and the cards do not. This text is
// compared with baseline_ to enable the bar's save action.
QString EditarEmpresaScreen::saveSnapshot() const
{
    return sections_->saveSnapshot(color_, lat_, lng_, radio_);
}

// Leaves the zone out: the picker stores it itself, so a new zone must not raise the question
// about unsaved changes.
QString EditarEmpresaScreen::formSnapshot() const
{
    return sections_->formSnapshot(color_);
}

bool EditarEmpresaScreen::hasUnsavedChanges() const
{
    // Without a baseline nothing counts as unsaved, so a failed load can be left without a
    // question. hasPendingChanges() goes the other way and reports true when there is no baseline.
    return page_ == Page::form && formBaseline_ && formSnapshot() != *formBaseline_;
}

QCoro::Task<> EditarEmpresaScreen::salir()
{
    QPointer<EditarEmpresaScreen> self(this);
    const bool go = co_await UnsavedChanges::mayGo(this, hasUnsavedChanges(), saliendo_);
    if (go && self)
        closeScreen();
}

void EditarEmpresaScreen::setColorEmpresa(const QColor& color)
{
    color_ = color;
    // Repainting also refreshes the form, as applyTheme() ends in updateForm(). The colour itself
    // is stored only by the next full save.
    applyTheme();
}

QCoro::Task<> EditarEmpresaScreen::_guardar()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    // The refusals all come before guardando_ is set, so a rejected save leaves the buttons as
    // they were and sends nothing.
    if (!allowed_) {
        snack(AppTexts::soloSuperAdminConfiguracion(lang), true);
        co_return;
    }
    if (!loaded_) {
        snack(AppTexts::datosEmpresaNoCargados(lang), true);
        co_return;
    }
    if (guardando_ || !sections_->validate())
        co_return;
    const QString code = codigo_->field()->text().trimmed();
    if (code.isEmpty()) {
        snack(AppTexts::camposObligatorios(lang), true);
        co_return;
    }
    // The length is measured after trimming: " ab1 " counts as 3 characters and is refused, while
    // "ab12" passes.
    if (code.size() < 4) {
        snack(AppTexts::camposObligatorios(lang) + QStringLiteral(" (min 4)"), true);
        co_return;
    }
    // Set before the first wait, so a second press during the save returns at the check above.
    // Both the success and the failure path have to clear it, or no further save could start.
    guardando_ = true;
    updateForm();
    HapticService::lightImpact();
    // The update is collected once, before waiting, so what is sent does not shift with later
    // changes in the form.
    const EmpresaSettingsUpdate u = sections_->update(color_);
    try {
        EmpresaSettingsService empresaSettingsService;
        const EmpresaSettings stored = co_await empresaSettingsService.guardar(empresaId_, u);
        // The working copies went up; they are no longer needed.
        for (const auto& path : {u.light.localPath, u.dark.localPath})
            if (path)
                QFile::remove(*path);
        // The copies are removed before this check because that needs only the local update, so it
        // also happens when the screen was closed during the upload. A failed save skips the
        // removal, and the chosen logos can be sent again.
        if (!self)
            co_return;
        // The pending logo choices refer to files just removed, so they are dropped before the
        // form is filled from what the service returned.
        logos_->clear();
        fillFrom(stored);
        baseline_ = saveSnapshot();
        formBaseline_ = formSnapshot();
        guardando_ = false;
        updateForm();
        snack(AppTexts::datosGuardados(lang), false);
        HapticService::mediumImpact();
        // Listeners hear of the save before the screen closes. An embedded form does not close
        // itself; that is left to whoever holds it.
        emit guardado();
        if (!embedded_)
            closeScreen(true);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // The edits and baselines stay as they were, so the form still counts as changed and the
        // save can be repeated.
        guardando_ = false;
        updateForm();
        snack(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarLogo(bool isDark)
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // A file dialog can run its own event loop, in which this screen may be destroyed, so the
    // pointer is tested before anything else is done with the result.
    const QString picked = LogoCard::pickFile(this);
    if (!self || picked.isEmpty())
        co_return;  // the dialog was closed without a file
    const bool usar = co_await _mostrarPreview(picked, isDark);
    if (!usar || !self)
        co_return;
    HapticService::lightImpact();
    // The form works on a copy because _guardar() deletes the local file after the upload; with
    // the picked path itself, the user's own picture would be deleted.
    const auto copy = EmpresaSettingsService::copiaDeTrabajo(picked, LogoCard::workFolder());
    if (!copy) {
        snack(AppTexts::errorSeleccionarImagen(lang), true);
        co_return;
    }
    logos_->choose(isDark, *copy);
    updateForm();
    // Kept here until "Actualizar empresa" stores it: the notice says so,
    // and leaving the form before that asks first.
    snack(isDark ? AppTexts::logoOscuroSinGuardar(lang) : AppTexts::logoClaroSinGuardar(lang), false);
}

QCoro::Task<bool> EditarEmpresaScreen::_mostrarPreview(QString path, bool darkVariant)
{
    const AppSkin skin = appearance().appSkin();
    // The preview gets the colour now chosen in the form, saved or not, but only under the
    // titanium skin; the other skins keep their own accent.
    return settings_prompts::previewLogo(
        this, std::move(path), darkVariant,
        palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt), isDark(), languageCode());
}

void EditarEmpresaScreen::_marcarLogoComoEliminado(bool isDark)
{
    // Only marks the slot: the stored logo stays until the full save, and leaving before that asks
    // first.
    logos_->markRemoved(isDark);
    updateForm();
}

QCoro::Task<> EditarEmpresaScreen::_guardarAdminSettings()
{
    // Counted before waiting, so a load already under way notices the change even when this save
    // is slow or fails.
    ++reportEdits_;
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    try {
        EmpresaSettingsService empresaSettingsService;
        co_await empresaSettingsService.guardarAjustesReporte(empresaId_, report_->settings());
        if (self)
            snack(AppTexts::datosGuardados(lang), false);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        snack(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
}

QCoro::Task<> EditarEmpresaScreen::_abrirColorPicker()
{
    QPointer<EditarEmpresaScreen> self(this);
    const AppSkin skin = appearance().appSkin();
    const QColor fill = palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt).accentStrong;
    const auto picked = co_await settings_prompts::pickColor(this, color_, fill, languageCode());
    // A closed dialog gives no value and leaves the colour as it was.
    if (self && picked)
        setColorEmpresa(*picked);
}

QCoro::Task<> EditarEmpresaScreen::_abrirMapaSelector()
{
    QPointer<EditarEmpresaScreen> self(this);
    // The picker is given the name as typed, which may not be saved yet.
    MapaSelectorScreenArgs args{.empresaId = empresa_, .empresaNombre = nombre_->text().trimmed()};
    const QVariant result = co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    // The picker saves as it goes, so the zone is read again however it was
    // left (its back arrow included). Edits typed in the form and not saved
    // yet stay: then only the zone is taken from the stored company.
    const bool sinCambios = baseline_ && *baseline_ == saveSnapshot();
    // With the name edited and the picker left by its back arrow without a result, both conditions
    // are false and the code below takes over only the zone. With nothing edited, the whole
    // company can be loaded again without losing anything.
    if (result.toBool() || sinCambios) {
        co_await _cargarDatosEmpresa();
        if (self)
            updateForm();
        co_return;
    }
    EmpresaSettingsService empresaSettingsService;
    std::optional<EmpresaSettings> guardada;
    try {
        guardada = co_await empresaSettingsService.cargar(empresaId_);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando la zona: ") + QString::fromUtf8(e.what());
    }
    // If the read failed or found no company, the zone shown before stays and the form is not
    // touched.
    if (!self || !guardada)
        co_return;
    lat_ = guardada->latitudCentro;
    lng_ = guardada->longitudCentro;
    radio_ = guardada->radioKm;
    devicePosition_->setZonaCentro(lat_, lng_);
    updateForm();
}

QString EditarEmpresaScreen::mensajeEnvio(const ReportSendOutcome& outcome, const QString& lang)
{
    return ReportCard::mensajeEnvio(outcome, lang);
}

QCoro::Task<> EditarEmpresaScreen::_enviarReportesAhora()
{
    return report_->_enviarReportesAhora();
}

void EditarEmpresaScreen::showPage(Page page)
{
    page_ = page;
    // The page's number is its index in the stack, so the order of the Page enum must match the
    // order in which SettingsPages holds its pages.
    stack_->showPage(int(page));
    if (barSave_)
        barSave_->setVisible(page == Page::form);
}

void EditarEmpresaScreen::snack(const QString& text, bool error)
{
    SnackBarService::show(this, text, error ? empresa_form::kRed : empresa_form::kGreen,
                          std::chrono::milliseconds(4000), true);
}

void EditarEmpresaScreen::updateForm()
{
    // Hands the screen's own state down to the cards. Call it after any change to colour, zone,
    // language or the saving flag, as the cards do not watch these.
    sections_->refresh(color_, lat_, lng_, radio_, guardando_, languageCode());
    if (barSave_)
        barSave_->setEnabled(!guardando_ && hasPendingChanges());
}

void EditarEmpresaScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_) {
        bar_->setTitle(AppTexts::editCompany(lang));
        barSave_->setToolTip(AppTexts::actualizarEmpresa(lang));
        barSave_->setAccessibleName(AppTexts::actualizarEmpresa(lang));
    }
    stack_->retranslate(lang);
    sections_->retranslate(lang);
    // Texts that depend on the form's state get the new language through this call, so it comes
    // after the fixed ones.
    updateForm();
}

void EditarEmpresaScreen::applyTheme()
{
    const bool dark = isDark();
    const AppSkin skin = appearance().appSkin();
    const AppSkinPalette pal = palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt);
    const QColor text = pal.textPrimary;
    QColor muted = text;
    muted.setAlphaF(0.62);
    setAutoFillBackground(true);
    // Qualified because the plain name palette() stands for the skin's colours in this class,
    // while the widget's own Qt palette is needed here.
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, pal.background);
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
    sections_->applyTheme(pal, skin, dark, color_);
    if (barSave_) {
        auto* icon = barSave_;
        QColor faded = muted;
        // This replaces the alpha and does not multiply it: the idle icon ends at 0.42, not at
        // 0.62 times 0.42.
        faded.setAlphaF(0.42);
        icon->setColor(hasPendingChanges() ? pal.accentStrong : faded);
    }
    updateForm();
}

KALVENTO_ROUTE(EditarEmpresaScreenArgs,
               [](const EditarEmpresaScreenArgs& args) { return new EditarEmpresaScreen(args); });
