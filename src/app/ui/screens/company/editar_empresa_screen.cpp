#include "screens/company/editar_empresa_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/company/device_position_card.h"
#include "screens/company/editar_empresa/codigo_card.h"
#include "screens/company/editar_empresa/color_card.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "screens/company/editar_empresa/logo_card.h"
#include "screens/company/editar_empresa/logo_preview_sheet.h"
#include "screens/company/editar_empresa/report_card.h"
#include "screens/company/editar_empresa/zona_card.h"
#include "screens/company/record_cleanup_panel.h"
#include "screens/maps/mapa_selector_screen_args.h"
#include "services/access_policy.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/color_picker.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/responsive_form_grid.h"
#include "widgets/progress_spinner.h"
#include "widgets/snack_bar.h"
#include "widgets/unsaved_changes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>

using empresa_form::css;
using empresa_form::editLabel;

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
            if (!guardando_ && hasPendingChanges()) {
                async::reportingFailures(_guardar());
            }
        });
        col->addWidget(bar_);
    }
    stack_ = new QStackedWidget(this);
    lock_ = new EmptyState(AppIcon::shieldExclamation, QString(), QString(), stack_);
    lock_->setObjectName(QStringLiteral("lockPage"));
    failed_ = new EmptyState(AppIcon::warning, QString(), QString(), stack_);
    failed_->setObjectName(QStringLiteral("loadFailed"));
    connect(failed_, &EmptyState::actionTriggered, this, [this] { async::reportingFailures(load()); });
    auto* loading = new QWidget(stack_);
    auto* ll = new QVBoxLayout(loading);
    ll->addStretch(1);
    ll->addWidget(new ProgressSpinner(loading, QColor::fromRgba(0xFF6D39D9), 36, 3), 0, Qt::AlignCenter);
    ll->addStretch(1);
    loading_ = loading;
    form_ = buildForm();
    stack_->addWidget(lock_);
    stack_->addWidget(failed_);
    stack_->addWidget(loading_);
    stack_->addWidget(form_);
    col->addWidget(stack_, 1);
    showPage(Page::locked);
    retranslate();
    applyTheme();
}


QWidget* EditarEmpresaScreen::logoTile(bool isDark) const
{
    return logos_->tile(isDark);
}

EditarEmpresaScreen::LogoShows EditarEmpresaScreen::logoShows(bool isDark) const
{
    switch (logos_->shows(isDark)) {
    case LogoCard::Shows::prompt:
        return LogoShows::prompt;
    case LogoCard::Shows::logo:
        return LogoShows::logo;
    case LogoCard::Shows::loading:
        return LogoShows::loading;
    case LogoCard::Shows::error:
        break;
    }
    return LogoShows::error;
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

AppCard* EditarEmpresaScreen::card(QWidget* body)
{
    auto* c = new AppCard(body);
    c->setRadius(16);
    c->setPadding(18);
    c->contentLayout()->setSpacing(12);
    cards_ << c;
    return c;
}

QWidget* EditarEmpresaScreen::buildForm()
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 48);
    col->setSpacing(12);
    const auto section = [&](AppIcon icon) {
        auto* row = new QHBoxLayout();
        row->addWidget(new AppIconView(icon, 18, QColor::fromRgba(0xFF6D39D9), body));
        auto* t = editLabel(body);
        sectionTitles_ << t;
        row->addWidget(t, 1);
        col->addSpacing(6);
        col->addLayout(row);
    };

    section(AppIcon::image);
    logos_ = new LogoCard(body);
    cards_ << logos_;
    connect(logos_, &LogoCard::pickRequested, this,
            [this](bool isDark) { async::reportingFailures(_seleccionarLogo(isDark)); });
    connect(logos_, &LogoCard::removeRequested, this, [this](bool isDark) { _marcarLogoComoEliminado(isDark); });
    col->addWidget(logos_);

    section(AppIcon::paintbrush);
    colorCard_ = new ColorCard(body);
    cards_ << colorCard_;
    connect(colorCard_, &ColorCard::tapped, this, [this] { async::reportingFailures(_abrirColorPicker()); });
    col->addWidget(colorCard_);
    preview_ = new GradientStrip(body);
    col->addWidget(preview_);

    // Company details.
    section(AppIcon::building);
    auto* datos = card(body);
    nombre_ = new AppTextField();
    nombre_->setObjectName(QStringLiteral("nombreField"));
    email_ = new AppTextField();
    email_->setObjectName(QStringLiteral("emailField"));
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(nombre_, &AppTextField::submitted, this, [this] { email_->lineEdit()->setFocus(); });
    datos->contentLayout()->addWidget(new ResponsiveFormGrid({nombre_, email_}, 280, datos));
    col->addWidget(datos);

    codigo_ = new CodigoCard(body);
    cards_ << codigo_;
    zona_ = new ZonaCard(body);
    cards_ << zona_;
    connect(zona_, &ZonaCard::pickRequested, this, [this] { async::reportingFailures(_abrirMapaSelector()); });
    // Side by side on desktop widths (code to zone as 7 to 13), stacked
    // on narrower ones; see layoutForWidth().
    auto* codeZone = new QWidget(body);
    codeZone->setObjectName(QStringLiteral("codeZoneRow"));
    codeZoneLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, codeZone);
    codeZoneLayout_->setContentsMargins(0, 0, 0, 0);
    codeZoneLayout_->setSpacing(16);
    codeZoneLayout_->addWidget(codigo_, 7);
    codeZoneLayout_->addWidget(zona_, 13);
    col->addSpacing(6);
    col->addWidget(codeZone);
    devicePosition_ = new DevicePositionCard(empresa_, body);
    connect(devicePosition_, &DevicePositionCard::mensaje, this, &EditarEmpresaScreen::snack);
    col->addWidget(devicePosition_);

    // Administrator settings: the title carries its own gear ("⚙️ "), so
    // the glyph before it is the sliders, not a second gear.
    section(AppIcon::sliders);
    report_ = new ReportCard(empresa_, empresaNombre_, this, body);
    cards_ << report_;
    report_->setSaver([this] { return _guardarAdminSettings(); });
    connect(report_, &ReportCard::cambiado, this, [this] { updateForm(); });
    connect(report_, &ReportCard::mensaje, this, &EditarEmpresaScreen::snack);
    // A worker's cleanup puts the stored company back into the form, as any
    // other reload does.
    connect(report_->cleanupPanel(), &RecordCleanupPanel::registrosTrabajadorEliminados, this,
            [this] { async::reportingFailures(_cargarDatosEmpresa()); });
    col->addWidget(report_);

    save_ = new BrandButton(BrandButton::Style::gradient, body);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFixedButtonHeight(56);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        if (!guardando_) {
            async::reportingFailures(_guardar());
        }
    });
    col->addSpacing(8);
    col->addWidget(save_);
    col->addStretch(1);

    for (AppTextField* f : {nombre_, email_, codigo_->field()})
        connect(f, &AppTextField::textChanged, this, [this] { updateForm(); });

    // Centred with a capped width; the rows keep their height for the width
    // they get (the scroll area asks the layouts).
    body->setObjectName(QStringLiteral("formBody"));
    body->setMaximumWidth(1160);
    auto* centre = new QWidget();
    centre->setObjectName(QStringLiteral("formCentre"));
    auto* h = new QHBoxLayout(centre);
    h->setContentsMargins(20, 0, 20, 0);
    h->addStretch(1);
    h->addWidget(body, 1000);
    h->addStretch(1);
    scroll->setWidget(centre);
    return scroll;
}

void EditarEmpresaScreen::layoutForWidth()
{
    const ResponsiveInfo info = responsiveInfoFor(this);
    const bool wide = info.isDesktopClass();
    codeZoneLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    codeZoneLayout_->setSpacing(wide ? int(AdaptiveSpacing::itemGap(info)) : 16);
    // The body's cap and side padding of the width class.
    if (auto* body = form_->findChild<QWidget*>(QStringLiteral("formBody")))
        body->setMaximumWidth(info.size == ResponsiveSize::desktopWide ? 1320 : wide ? 1160 : QWIDGETSIZE_MAX);
    if (auto* centre = form_->findChild<QWidget*>(QStringLiteral("formCentre"))) {
        const int side = wide ? int(AdaptiveSpacing::screenHorizontal(info)) : 20;
        centre->layout()->setContentsMargins(side, 0, side, 0);
    }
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
    if (!started_) {
        started_ = true;
        async::reportingFailures(load());
    }
}

QCoro::Task<> EditarEmpresaScreen::load()
{
    started_ = true;
    co_await _verificarPermiso();
}

QCoro::Task<> EditarEmpresaScreen::_verificarPermiso()
{
    QPointer<EditarEmpresaScreen> self(this);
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
    if (!loaded_)
        showPage(Page::loading);
    try {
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
        failed_->setMessage(userErrorText(e, languageCode()));
        showPage(Page::failed);
    }
}

void EditarEmpresaScreen::fillFrom(const EmpresaSettings& s)
{
    const QSignalBlocker a(nombre_), b(email_), c(codigo_->field());
    nombre_->setText(s.nombre);
    email_->setText(s.emailAdmin);
    codigo_->field()->setText(s.codigo);
    lat_ = s.latitudCentro;
    lng_ = s.longitudCentro;
    radio_ = s.radioKm;
    color_ = QColor::fromRgba(s.color);
    logos_->setStoredUrl(false, s.logoLightUrl);
    logos_->setStoredUrl(true, s.logoDarkUrl);
    report_->settings() = s.report;
    if (!s.nombre.isEmpty())
        empresaNombre_ = s.nombre;
    if (report_) {
        report_->cleanupPanel()->setEmpresaNombre(empresaNombre_);
        report_->cleanupPanel()->setColorEmpresa(color_);
    }
}

QString EditarEmpresaScreen::saveSnapshot() const
{
    const auto fixed = [](const std::optional<double>& v, int decimals) {
        return v ? QString::number(*v, 'f', decimals) : QString();
    };
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const ReportSettings& report = report_->settings();
    return QStringList{formSnapshot(),
                       report.nombreAdmin,
                       boolText(report.envioAutomatico),
                       QString::number(report.diaEnvio),
                       QString::number(report.horaEnvio),
                       QString::number(report.minutoEnvio),
                       report.timezone,
                       report.idiomaReportes,
                       fixed(lat_, 6),
                       fixed(lng_, 6),
                       fixed(radio_, 3)}
        .join(QLatin1Char('|'));
}

QString EditarEmpresaScreen::formSnapshot() const
{
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const LogoCard::Logo& light = logos_->logo(false);
    const LogoCard::Logo& dark = logos_->logo(true);
    return QStringList{nombre_->text().trimmed(),
                       email_->text().trimmed(),
                       codigo_->field()->text().trimmed().toUpper(),
                       EmpresaModel::colorToHex(color_.rgba()),
                       light.localPath.value_or(QString()),
                       dark.localPath.value_or(QString()),
                       light.url.value_or(QString()),
                       dark.url.value_or(QString()),
                       boolText(light.eliminado),
                       boolText(dark.eliminado)}
        .join(QLatin1Char('|'));
}

bool EditarEmpresaScreen::hasUnsavedChanges() const
{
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
    applyTheme();
}

bool EditarEmpresaScreen::validate()
{
    bool ok = true;
    // The fields keep the kind of error, so a language change rewords it.
    const auto fail = [&](AppTextField* f, LocalizedText message) {
        f->setError(std::move(message));
        ok = false;
    };
    const LocalizedText obligatorio = [](const QString& lang) { return AppTexts::campoObligatorio(lang); };
    nombre_->clearError();
    email_->clearError();
    codigo_->field()->clearError();
    if (nombre_->text().trimmed().isEmpty())
        fail(nombre_, obligatorio);
    const QString email = email_->text().trimmed();
    if (email.isEmpty())
        fail(email_, obligatorio);
    else if (!EmpresaSettingsService::emailAdminValido(email))
        fail(email_, [](const QString& lang) { return AppTexts::emailNoValido(lang); });
    // The code's field counts what was typed, blanks included; the save
    // then counts the trimmed code (and says so in its snack bar).
    const QString typedCode = codigo_->field()->text();
    if (typedCode.isEmpty())
        fail(codigo_->field(), obligatorio);
    else if (typedCode.size() < 4)
        fail(codigo_->field(),
             [](const QString& lang) { return AppTexts::campoObligatorio(lang) + QStringLiteral(" (min 4)"); });
    return ok;
}

QCoro::Task<> EditarEmpresaScreen::_guardar()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    if (!allowed_) {
        snack(AppTexts::soloSuperAdminConfiguracion(lang), true);
        co_return;
    }
    if (!loaded_) {
        snack(AppTexts::datosEmpresaNoCargados(lang), true);
        co_return;
    }
    if (guardando_ || !validate())
        co_return;
    const QString code = codigo_->field()->text().trimmed();
    if (code.isEmpty()) {
        snack(AppTexts::camposObligatorios(lang), true);
        co_return;
    }
    if (code.size() < 4) {
        snack(AppTexts::camposObligatorios(lang) + QStringLiteral(" (min 4)"), true);
        co_return;
    }
    guardando_ = true;
    updateForm();
    HapticService::lightImpact();
    EmpresaSettingsUpdate u;
    u.nombre = nombre_->text();
    u.emailAdmin = email_->text();
    u.codigo = codigo_->field()->text();
    u.color = color_.rgba();
    u.light = LogoChange{logos_->logo(false).localPath, logos_->logo(false).eliminado};
    u.dark = LogoChange{logos_->logo(true).localPath, logos_->logo(true).eliminado};
    u.report = report_->settings();
    try {
        EmpresaSettingsService empresaSettingsService;
        const EmpresaSettings stored = co_await empresaSettingsService.guardar(empresaId_, u);
        // The working copies went up; they are no longer needed.
        for (const auto& path : {u.light.localPath, u.dark.localPath})
            if (path)
                QFile::remove(*path);
        if (!self)
            co_return;
        logos_->clear();
        fillFrom(stored);
        baseline_ = saveSnapshot();
        formBaseline_ = formSnapshot();
        guardando_ = false;
        updateForm();
        snack(AppTexts::datosGuardados(lang), false);
        HapticService::mediumImpact();
        emit guardado();
        if (!embedded_)
            closeScreen(true);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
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
    const QString picked = LogoCard::pickFile(this);
    if (!self || picked.isEmpty())
        co_return;  // the dialog was closed without a file
    const bool usar = co_await _mostrarPreview(picked, isDark);
    if (!usar || !self)
        co_return;
    HapticService::lightImpact();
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
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return false;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return false;
    const AppSkin skin = appearance().appSkin();
    auto* sheet = new LogoPreviewSheet(
        path, darkVariant, palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt), isDark(),
        languageCode());
    const QVariant answer = co_await nav->showBottomSheet(sheet);
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

void EditarEmpresaScreen::_marcarLogoComoEliminado(bool isDark)
{
    logos_->markRemoved(isDark);
    updateForm();
}

QCoro::Task<> EditarEmpresaScreen::_guardarAdminSettings()
{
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
    ColorPicker::DialogLook look;
    look.title = AppTexts::colorEmpresa(languageCode());
    look.hexField = false;
    look.acceptText = AppTexts::ok(languageCode());
    look.acceptFill = palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt).accentStrong;
    look.areaWidth = 300;
    const auto picked = co_await ColorPicker::pickColor(this, color_, std::move(look));
    if (self && picked)
        setColorEmpresa(*picked);
}

QCoro::Task<> EditarEmpresaScreen::_abrirMapaSelector()
{
    QPointer<EditarEmpresaScreen> self(this);
    MapaSelectorScreenArgs args{.empresaId = empresa_, .empresaNombre = nombre_->text().trimmed()};
    const QVariant result = co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    // The picker saves as it goes, so the zone is read again however it was
    // left (its back arrow included). Edits typed in the form and not saved
    // yet stay: then only the zone is taken from the stored company.
    const bool sinCambios = baseline_ && *baseline_ == saveSnapshot();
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
    switch (page) {
    case Page::locked:
        stack_->setCurrentWidget(lock_);
        break;
    case Page::loading:
        stack_->setCurrentWidget(loading_);
        break;
    case Page::failed:
        stack_->setCurrentWidget(failed_);
        break;
    case Page::form:
        stack_->setCurrentWidget(form_);
        break;
    }
    if (barSave_)
        barSave_->setVisible(page == Page::form);
}

void EditarEmpresaScreen::snack(const QString& text, bool error)
{
    SnackBarService::show(this, text, error ? empresa_form::kRed : empresa_form::kGreen, std::chrono::milliseconds(4000), true);
}


void EditarEmpresaScreen::updateForm()
{
    const QString lang = languageCode();
    // Logos: a chosen file shows from the working copy, a stored one by URL.
    logos_->refresh();
    colorCard_->setColor(color_);
    codigo_->refresh(lang);
    zona_->setZona(lat_, lng_, radio_, lang);
    report_->refresh(lang);
    // While at work the save shows a ring instead of its label, and takes
    // no tap.
    save_->setText(AppTexts::actualizarEmpresa(lang));
    save_->setBusy(guardando_);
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
    lock_->setTitle(AppTexts::configuracionCriticaReservada(lang));
    lock_->setMessage(AppTexts::supervisorRevisaSinModificar(lang));
    failed_->setTitle(AppTexts::error(lang));
    failed_->setAction(AppTexts::reintentar(lang));
    const QStringList titles{AppTexts::logos(lang), AppTexts::colorEmpresa(lang), AppTexts::datosEmpresa(lang),
                             QStringLiteral("⚙️ ") + AppTexts::ajustesAdmin(lang)};
    for (int i = 0; i < sectionTitles_.size() && i < titles.size(); ++i)
        sectionTitles_[i]->setText(titles[i]);
    logos_->retranslate(lang);
    colorCard_->retranslate(lang);
    preview_->setText(AppTexts::previewDegradadoPDF(lang));
    nombre_->setLabel(AppTexts::nombreEmpresa(lang));
    email_->setLabel(AppTexts::emailAdmin(lang));
    codigo_->retranslate(lang);
    zona_->retranslate(lang);
    report_->retranslate(lang);
    devicePosition_->retranslate(lang);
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
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, pal.background);
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
    form_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#formCentre{background:%1;}")
                             .arg(pal.background.name()));
    for (QLabel* t : sectionTitles_)
        t->setStyleSheet(css(text, 16, 700));
    logos_->applyTheme(pal, dark);
    colorCard_->applyTheme(text, muted);
    codigo_->applyTheme(text, muted, pal.accentContainer, pal.border, dark);
    zona_->applyTheme(text, muted);
    report_->applyTheme(pal, text, muted);
    for (AppCard* c : cards_) {
        c->setFill(pal.surface);
        c->setBorder(pal.border);
    }
    devicePosition_->applyTheme(pal);
    preview_->setLook(color_, pal, skin);
    for (QLabel* l : form_->findChildren<QLabel*>())
        if (l != preview_)
            l->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    preview_->update();
    for (AppIconView* badge : {codigo_->badge(), zona_->badge()}) {
        badge->setColor(AppTheme::readableText(pal.accentStrong, pal.surface));
        badge->setBackdrop(pal.accentContainer);
    }
    const QList<QColor> gradient = AppSkinTheme::premiumBrandGradient(color_, dark, pal, skin);
    const QColor g0 = gradient.value(0, pal.accentStrong);
    const QColor g1 = gradient.value(gradient.size() - 1, pal.accentStrong);
    const bool monoLight = skin == AppSkin::monochrome && !dark;
    for (BrandButton* b : {save_, zona_->button(), report_->sendNowButton()}) {
        b->setGradient(monoLight ? QList<QColor>{Qt::white, QColor::fromRgba(0xFFF5F5F5)} : QList<QColor>{g0, g1});
        b->setForeground(monoLight ? QColor::fromRgba(0xFF111111) : QColor(Qt::white));
        b->setCornerRadius(14);
    }
    if (barSave_) {
        auto* icon = barSave_;
        QColor faded = muted;
        faded.setAlphaF(0.42);
        icon->setColor(hasPendingChanges() ? pal.accentStrong : faded);
    }
    updateForm();
}

KALVENTO_ROUTE(EditarEmpresaScreenArgs,
               [](const EditarEmpresaScreenArgs& args) { return new EditarEmpresaScreen(args); });
