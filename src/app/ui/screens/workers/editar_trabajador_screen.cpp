#include "screens/workers/editar_trabajador_screen.h"

#include "async/report_failures.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"
#include "services/storage_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/workers/categoria_empresa_sheet.h"
#include "screens/workers/editar_trabajador/editor_activo_card.h"
#include "screens/workers/editar_trabajador/editor_categoria_section.h"
#include "screens/workers/editar_trabajador/editor_empresas_list.h"
#include "screens/workers/editar_trabajador/editor_foto_card.h"
#include "screens/workers/editar_trabajador/editor_form_parts.h"
#include "screens/workers/editar_trabajador/editor_pin_section.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"
#include "widgets/unsaved_changes.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcEditar, "EditarTrabajador")
}  // namespace

EditarTrabajadorScreen::EditarTrabajadorScreen(const EditarTrabajadorScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(empresa_.value()),
      trabajador_(args.trabajador),
      esCreacion_(args.esCreacion),
      desdePerfil_(args.desdePerfilTrabajador && !args.esCreacion),
      service_(std::make_shared<TrabajadorAdminService>(empresaId_))
{
    setObjectName(QStringLiteral("EditarTrabajadorScreen"));
    // Assigned companies: the worker's, each once, with this company.
    if (trabajador_)
        for (const QString& id : trabajador_->empresasAsignadas)
            if (!id.isEmpty() && !datos_.empresasAsignadas.contains(id))
                datos_.empresasAsignadas.append(id);
    if (!datos_.empresasAsignadas.contains(empresaId_))
        datos_.empresasAsignadas.append(empresaId_);
    if (trabajador_) {
        datos_.categoriaIdPorEmpresa = trabajador_->categoriaIdPorEmpresa;
        datos_.categoriaPorEmpresa = trabajador_->categoriaPorEmpresa;
    }
    buildForm();
    if (!esCreacion_ && trabajador_) {
        nombre_->setText(trabajador_->nombre);
        email_->setText(trabajador_->uid);
        categoria_->setSeleccion(trabajador_->categoriaIdParaEmpresa(empresaId_),
                                 trabajador_->categoriaParaEmpresa(empresaId_));
        activo_->setActivo(trabajador_->activo);
        foto_->setUrl(trabajador_->fotoUrl);
        mostrarHoras(trabajador_->minimoHoras);
    }
    retranslate();
    applyTheme();
    async::reportingFailures(_cargarDatos());
}

EditarTrabajadorScreen::~EditarTrabajadorScreen() = default;

QComboBox* EditarTrabajadorScreen::categoriaCombo() const
{
    return categoria_->combo();
}

QPushButton* EditarTrabajadorScreen::crearCategoriasButton() const
{
    return categoria_->crearButton();
}

QWidget* EditarTrabajadorScreen::sinCategoriasBox() const
{
    return categoria_->sinCategoriasBox();
}

TrabajadorAdminService::Modo EditarTrabajadorScreen::modo() const
{
    if (esCreacion_)
        return TrabajadorAdminService::Modo::creacion;
    return desdePerfil_ ? TrabajadorAdminService::Modo::datosPersonales : TrabajadorAdminService::Modo::edicion;
}

void EditarTrabajadorScreen::setFotoSeleccionada(const QString& path)
{
    foto_->setSeleccionada(path);
    refreshHeader();
}

void EditarTrabajadorScreen::buildForm()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(true);
    bar_->setBackHandler([this] { async::reportingFailures(salir()); });
    root->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    auto* loading = new QWidget(this);
    auto* ll = new QVBoxLayout(loading);
    ll->addWidget(new ProgressSpinner(loading, QColor(0x6D39D9), 32, 3), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    stack_->addWidget(scroll);
    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 8, 16, 16);
    auto* column = new QWidget(body);
    column->setMaximumWidth(760);
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    scroll->setWidget(body);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(10);

    // Header card: photo or initials with the camera badge, then the mode,
    // the name and e-mail as typed, and the caption of the photo control.
    foto_ = new EditorFotoCard(column);
    col->addWidget(foto_);
    connect(foto_, &EditorFotoCard::pulsada, this, [this] { async::reportingFailures(_seleccionarFoto()); });
    connect(foto_, &EditorFotoCard::cambiada, this, [this] { refreshHeader(); });

    datosTitle_ = editor_form::seccion(column);
    col->addWidget(datosTitle_);
    nombre_ = editor_form::campo(column, "nombreField");
    email_ = editor_form::campo(column, "emailField");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    col->addWidget(nombre_);
    col->addWidget(email_);
    connect(nombre_, &QLineEdit::textChanged, this, [this] { refreshHeader(); });
    connect(email_, &QLineEdit::textChanged, this, [this] { refreshHeader(); });

    categoria_ = new EditorCategoriaSection(column, col, desdePerfil_);
    connect(categoria_, &EditorCategoriaSection::crear, this, [this] {
        async::reportingFailures([](QPointer<EditarTrabajadorScreen> self) -> QCoro::Task<> {
            co_await self->abrirCategorias(self->empresaId_);
            if (self)
                co_await self->_recargarCategoriasActuales();
        }(this));
    });

    empresasTitle_ = editor_form::seccion(column);
    col->addWidget(empresasTitle_);
    empresas_ = new EditorEmpresasList(column);
    col->addWidget(empresas_);
    connect(empresas_, &EditorEmpresasList::elegirCategoria, this,
            [this](const QString& id) { async::reportingFailures(_editarCategoriaEmpresaAsignada(id)); });
    connect(empresas_, &EditorEmpresasList::quitar, this,
            [this](const QString& id) { async::reportingFailures(_quitarEmpresaAsignada(id)); });

    horasTitle_ = editor_form::seccion(column);
    col->addWidget(horasTitle_);
    horasDesc_ = new QLabel(column);
    horasDesc_->setObjectName(QStringLiteral("horasDesc"));
    horasDesc_->setTextFormat(Qt::PlainText);
    horasDesc_->setWordWrap(true);
    col->addWidget(horasDesc_);
    horas_ = editor_form::campo(column, "horasField");
    horas_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(horas_);

    seguridad_ = new EditorPinSection(column, col);
    pin_ = seguridad_->pin();
    pinConfirm_ = seguridad_->confirm();

    // The active card: what the switch means, said for its current side.
    activo_ = new EditorActivoCard(languageCode(), column);
    col->addWidget(activo_);
    col->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 8, 16, 12);
    cancelar_ = new QPushButton(this);
    cancelar_->setObjectName(QStringLiteral("cancelar"));
    cancelar_->setMinimumHeight(52);
    guardar_ = new BrandButton(BrandButton::Style::gradient, this);
    guardar_->setObjectName(QStringLiteral("saveButton"));
    guardar_->setFixedButtonHeight(52);
    guardar_->setDimmedWhileBusy(true);
    actions->addWidget(cancelar_, 1);
    actions->addWidget(guardar_, 2);
    root->addLayout(actions);
    connect(cancelar_, &QPushButton::clicked, this, [this] { async::reportingFailures(salir()); });
    connect(guardar_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_guardar()); });
}

void EditarTrabajadorScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(esCreacion_ ? AppTexts::nuevoTrabajador(lang) : AppTexts::editarTrabajador(lang));
    datosTitle_->setText(AppTexts::datosPersonales(lang));
    nombre_->setPlaceholderText(AppTexts::nombreCompletoAsterisco(lang));
    nombre_->setAccessibleName(AppTexts::nombreCompletoAsterisco(lang));
    email_->setPlaceholderText(AppTexts::emailOpcional(lang));
    email_->setAccessibleName(AppTexts::emailOpcional(lang));
    categoria_->retranslate(lang, palette(colorEmpresa_));
    empresasTitle_->setText(AppTexts::empresasAsignadas(lang));
    horasTitle_->setText(AppTexts::horasMinimas(lang));
    horasDesc_->setText(AppTexts::horasMinimasDesc(lang));
    horas_->setAccessibleName(AppTexts::horasMinimas(lang));
    // The mark before the bracket keeps it closing the left-to-right hint
    // when the words inside are Arabic.
    horas_->setPlaceholderText(AppTexts::ejemploHorasMinimas(lang, AppTexts::sinMinimo(lang) + QChar(0x200E)));
    seguridad_->retranslate(lang);
    activo_->retranslate(lang);
    foto_->retranslate(lang, esCreacion_);
    cancelar_->setText(AppTexts::cancelar(lang));
    guardar_->setText(esCreacion_ ? AppTexts::crearTrabajador(lang) : AppTexts::guardarCambios(lang));
    seguridad_->pintarOjos(lang, textoSecundario());
    refreshHeader();
    rebuildEmpresas();
}

QColor EditarTrabajadorScreen::textoSecundario() const
{
    return isDark() ? QColor(0x8E8E93) : QColor(0x6B7280);
}

void EditarTrabajadorScreen::applyTheme()
{
    const AppSkinPalette p = palette(colorEmpresa_);
    const QString field =
        QStringLiteral("QLineEdit, QComboBox { background: %1; border: 1px solid %2; border-radius: "
                       "12px; padding: 0 12px; color: %3; }")
            .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb), p.textPrimary.name());
    for (QWidget* w : std::initializer_list<QWidget*>{nombre_, email_, horas_, pin_, pinConfirm_, categoria_->combo()})
        w->setStyleSheet(field);
    // Each field leads with the glyph of what it holds.
    const struct {
        QLineEdit* field;
        AppIcon glyph;
    } glyphs[] = {{nombre_, AppIcon::person},
                  {email_, AppIcon::envelope},
                  {pin_, AppIcon::lock},
                  {pinConfirm_, AppIcon::lock},
                  {horas_, AppIcon::clock}};
    for (const auto& g : glyphs) {
        QAction* a = g.field->findChild<QAction*>(QStringLiteral("fieldGlyph"));
        if (!a) {
            a = g.field->addAction(QIcon(), QLineEdit::LeadingPosition);
            a->setObjectName(QStringLiteral("fieldGlyph"));
        }
        a->setIcon(AppIcons::icon(g.glyph, 18, textoSecundario()));
    }
    foto_->applyTheme(p, colorEmpresa_, textoSecundario(), devicePixelRatioF());
    // Labels under a style sheet keep the colour they were styled with, so
    // each brightness states its own.
    empresas_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(p.textPrimary.name()));
    activo_->applyTheme(p, colorEmpresa_, textoSecundario());
    horasDesc_->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::readableText(QColor(0xF59E0B), p.background).name()));
    seguridad_->pintarOjos(languageCode(), textoSecundario());
    categoria_->applyTheme(p, languageCode());
    for (QLabel* l : {datosTitle_, categoria_->title(), empresasTitle_, horasTitle_, seguridad_->title()})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readableText(colorEmpresa_, p.background).name()));
    guardar_->setGradient({colorEmpresa_, colorEmpresa_.darker(125)});
    cancelar_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 14px; }")
                                 .arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    refreshHeader();
}

void EditarTrabajadorScreen::refreshHeader()
{
    foto_->mostrar(nombre_->text().trimmed(), email_->text().trimmed(), esCreacion_, languageCode(), colorEmpresa_);
}

void EditarTrabajadorScreen::changeEvent(QEvent* event)
{
    AppScreen::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange && foto_)
        refreshHeader();
}

void EditarTrabajadorScreen::rebuildEmpresas()
{
    const bool visible = modo() == TrabajadorAdminService::Modo::edicion;
    empresasTitle_->setVisible(visible);
    empresas_->setVisible(visible);
    horasTitle_->setVisible(esSuperAdmin_);
    horas_->setVisible(esSuperAdmin_);
    const bool creando = esCreacion_;
    seguridad_->setVisible(creando);
    horasDesc_->setVisible(esSuperAdmin_);
    activo_->setVisible(!esCreacion_ && !desdePerfil_ && esSuperAdmin_);
    categoria_->combo()->setEnabled(!desdePerfil_);
    if (!visible) {
        empresas_->vaciar();
        return;
    }
    empresas_->mostrar(
        datos_.empresasAsignadas, datos_.categoriaPorEmpresa, empresaId_, esSuperAdmin_,
        [this](const QString& id) { return nombreEmpresa(id); }, languageCode(), colorEmpresa_);
}

QCoro::Task<> EditarTrabajadorScreen::_cargarDatos()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    try {
        const std::optional<UserModel> usuario = co_await PermissionService::getCurrentUser();
        if (!self)
            co_return;
        // What the identity may do in this company is the service's answer,
        // from the company's own ownership keys.
        const TrabajadorAdminService::DerechosEditor derechosEditor = co_await service->derechosEditor();
        if (!self)
            co_return;
        esSuperAdmin_ = derechosEditor.otrasEmpresas;
        const auto empresa = co_await FirestoreSyncService::obtenerEmpresa(empresaId_);
        if (!self)
            co_return;
        if (empresa && empresa->colorHex && !empresa->colorHex->isEmpty())
            colorEmpresa_ = WelcomeScreen::hexToColor(*empresa->colorHex);
        const auto categorias = co_await service->_cargarCategoriasEmpresa(empresaId_);
        if (!self)
            co_return;
        const CompanyPermissions derechos = co_await AccessPolicy::rightsIn(empresa_);
        if (!self)
            co_return;
        categoria_->setPuedeCrear(AppRoutes::has<GestionCategoriasScreenArgs>() && derechos.canManageCategories);
        if (desdePerfil_ && trabajador_) {
            // The e-mail names the worker's account; where the acting identity
            // may not change that link the field is shown, not offered.
            const bool vinculoEditable = co_await service->vinculoCuentaEditable(trabajador_->id);
            if (!self)
                co_return;
            email_->setEnabled(vinculoEditable);
        }
        // The companies this identity manages: every company it sees where it
        // owns this one, else those its profile administers.
        QStringList gestionables;
        if (usuario && esSuperAdmin_) {
            gestionables = co_await FirestoreSyncService::getVisibleCompanyIdsForCurrentUser();
            if (!self)
                co_return;
        } else if (usuario) {
            gestionables = usuario->empresasAdmin;
        }
        QStringList candidatas = datos_.empresasAsignadas + gestionables;
        for (const QString& id : candidatas) {
            if (nombresEmpresas_.contains(id))
                continue;
            const std::optional<CompanyId> otraId = CompanyId::from(id);
            if (!otraId)
                continue;
            const auto otra = co_await FirestoreSyncService::obtenerEmpresa(*otraId);
            if (!self)
                co_return;
            if (otra)
                nombresEmpresas_.insert(id, otra->nombre.trimmed());
        }
        std::optional<DatosTrabajador> copia;
        if (!esCreacion_ && trabajador_)
            copia = co_await service->_hidratarMetadataCompartida(trabajador_->id, candidatas);
        if (!self)
            co_return;
        categoria_->setCategorias(categorias);
        if (copia) {
            datos_.empresasAsignadas = copia->empresasAsignadas;
            datos_.categoriaIdPorEmpresa = copia->categoriaIdPorEmpresa;
            datos_.categoriaPorEmpresa = copia->categoriaPorEmpresa;
            if (!copia->nombre.trimmed().isEmpty())
                nombre_->setText(copia->nombre);
            if (!copia->email.trimmed().isEmpty())
                email_->setText(copia->email);
            activo_->setActivo(copia->activo.value_or(true));
            mostrarHoras(copia->minimoHoras.value_or(0.0));
            if (!foto_->url() || foto_->url()->isEmpty())
                foto_->setUrl(copia->fotoUrl);
            if (datos_.categoriaPorEmpresa.contains(empresaId_))
                categoria_->setNombre(datos_.categoriaPorEmpresa.value(empresaId_));
            categoria_->setSeleccion(datos_.categoriaIdPorEmpresa.contains(empresaId_)
                                         ? std::optional(datos_.categoriaIdPorEmpresa.value(empresaId_))
                                         : std::nullopt,
                                     categoria_->nombre());
        }
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error cargando datos" << e.what();
        if (!self)
            co_return;
    }
    categoria_->normalizar(languageCode(), palette(colorEmpresa_));
    cargando_ = false;
    stack_->setCurrentIndex(1);
    applyTheme();
    rebuildEmpresas();
    baseline_ = formSnapshot();
}

QString EditarTrabajadorScreen::formSnapshot() const
{
    const QStringList parts{nombre_->text(),
                            email_->text(),
                            pin_->text(),
                            pinConfirm_->text(),
                            horas_ ? horas_->text() : QString(),
                            activo_->activo() ? QStringLiteral("1") : QStringLiteral("0"),
                            categoria_->id().value_or(QString()),
                            categoria_->nombre(),
                            foto_->seleccionada().value_or(QString()),
                            foto_->eliminar() ? QStringLiteral("1") : QStringLiteral("0")};
    return parts.join(QChar(0x1F));
}

bool EditarTrabajadorScreen::hasUnsavedChanges() const
{
    return !cargando_ && !guardando_ && baseline_ && formSnapshot() != *baseline_;
}

QCoro::Task<> EditarTrabajadorScreen::salir()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const bool go = co_await UnsavedChanges::mayGo(this, hasUnsavedChanges(), saliendo_);
    if (go && self)
        closeScreen();
}

QString EditarTrabajadorScreen::nombreEmpresa(const QString& id) const
{
    const QString lang = languageCode();
    const QString nombre = nombresEmpresas_.value(id);
    if (!nombre.isEmpty())
        return nombre;
    return id == empresaId_ ? AppTexts::empresaActualTexto(lang) : AppTexts::empresaGenerica(lang);
}

QCoro::Task<> EditarTrabajadorScreen::abrirCategorias(QString empresaId)
{
    // A company of the worker's list, as stored.
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        co_return;
    // Named before the await: this compiler mishandles braced temporaries
    // inside a co_await expression.
    GestionCategoriasScreenArgs args{.empresaId = empresa};
    (void)co_await AppRoutes::push(this, std::move(args));
}

QCoro::Task<> EditarTrabajadorScreen::_recargarCategoriasActuales()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    try {
        const auto categorias = co_await service->_cargarCategoriasEmpresa(empresaId_);
        if (!self)
            co_return;
        categoria_->setCategorias(categorias);
        categoria_->normalizar(languageCode(), palette(colorEmpresa_));
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error cargando categorias" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

QCoro::Task<> EditarTrabajadorScreen::_editarCategoriaEmpresaAsignada(QString id)
{
    if (!trabajador_ || !esSuperAdmin_ || id == empresaId_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    // The choice is stored at once with the form's other values, which
    // must be valid for that.
    if (nombre_->text().trimmed().isEmpty()) {
        error(AppTexts::nombreObligatorio(lang));
        co_return;
    }
    try {
        const auto categorias = co_await service->_cargarCategoriasEmpresa(id);
        if (!self)
            co_return;
        CompanyPermissions derechos;
        if (const std::optional<CompanyId> otra = CompanyId::from(id))
            derechos = co_await AccessPolicy::rightsIn(*otra);
        const bool puedeCrear = AppRoutes::has<GestionCategoriasScreenArgs>() && derechos.canManageCategories;
        if (!self)
            co_return;
        Navigator* nav = navigator();
        if (!nav)
            co_return;
        const std::optional<QString> guardada = datos_.categoriaIdPorEmpresa.contains(id)
                                                    ? std::optional(datos_.categoriaIdPorEmpresa.value(id))
                                                    : std::nullopt;
        auto* sheet = new CategoriaEmpresaSheet(nombreEmpresa(id), categorias, guardada, puedeCrear, lang,
                                                palette(colorEmpresa_));
        BottomSheetOptions options;
        options.maxWidth = 520;
        const QVariant r = co_await nav->showBottomSheet(sheet, options);
        if (!self || !r.isValid())
            co_return;
        if (r.toString() == CategoriaEmpresaSheet::kCrear) {
            // The company's categories, then the sheet again with them.
            co_await abrirCategorias(id);
            if (self)
                co_await self->_editarCategoriaEmpresaAsignada(id);
            co_return;
        }
        const QString elegida = r.toString();
        DatosTrabajador d = leerFormulario();
        if (elegida.isEmpty()) {
            d.categoriaIdPorEmpresa.remove(id);
            d.categoriaPorEmpresa.remove(id);
        } else {
            for (const auto& c : categorias)
                if (c.id == elegida) {
                    d.categoriaIdPorEmpresa.insert(id, c.id);
                    d.categoriaPorEmpresa.insert(id, c.nombre);
                }
        }
        // Stored in every company of the worker now; memory follows only
        // once the writes went through.
        co_await service->_persistirTrabajadorEnEmpresas(trabajador_->id, d);
        if (!self)
            co_return;
        datos_.categoriaIdPorEmpresa = d.categoriaIdPorEmpresa;
        datos_.categoriaPorEmpresa = d.categoriaPorEmpresa;
        rebuildEmpresas();
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error guardando categoria de empresa" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

void EditarTrabajadorScreen::mostrarHoras(double horas)
{
    // The shortest text that reads back as the stored value: 7.75 stays 7.75.
    horasMostradas_ = QLocale::c().toString(horas, 'g', QLocale::FloatingPointShortest);
    horas_->setText(horasMostradas_);
}

DatosTrabajador EditarTrabajadorScreen::leerFormulario() const
{
    DatosTrabajador d = datos_;
    d.nombre = nombre_->text().trimmed();
    d.email = email_->text().trimmed();
    // Given only where the form offers them; otherwise the stored values stay.
    d.activo.reset();
    d.minimoHoras.reset();
    if (esSuperAdmin_) {
        if (!esCreacion_)
            d.activo = activo_->activo();
        // Only a value the user changed is written: the stored one may be
        // finer than any text the field could show it as.
        const QString texto = horas_->text().trimmed();
        if (texto != horasMostradas_) {
            bool ok = false;
            const double h = QString(texto).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            d.minimoHoras = ok ? std::max(0.0, h) : 0.0;
        }
    }
    d.fotoUrl = foto_->url();
    if (categoria_->id() && !categoria_->nombre().isEmpty()) {
        d.categoriaIdPorEmpresa.insert(empresaId_, *categoria_->id());
        d.categoriaPorEmpresa.insert(empresaId_, categoria_->nombre());
    } else {
        d.categoriaIdPorEmpresa.remove(empresaId_);
        d.categoriaPorEmpresa.remove(empresaId_);
    }
    return d;
}

void EditarTrabajadorScreen::error(const QString& message)
{
    ToastService::show(this, AppTexts::error(languageCode()), message, QColor(0xEF4444), ToastService::defaultDuration,
                       AppIcon::warning);
}

QCoro::Task<> EditarTrabajadorScreen::_guardar()
{
    if (guardando_ || cargando_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    const QString categoriaNombre = categoria_->id() ? categoria_->nombre() : QString();
    // The field shows the worker's account link as stored, often an account
    // uid rather than an e-mail: left as it was, it is not judged as one.
    const bool vinculoSinCambios = trabajador_ && email_->text().trimmed() == trabajador_->uid.trimmed();
    if (const auto problema = TrabajadorAdminService::validar(modo(), nombre_->text(), categoriaNombre,
                                                              vinculoSinCambios ? QString() : email_->text(),
                                                              pin_->text(), pinConfirm_->text(), lang)) {
        error(*problema);
        co_return;
    }
    if (modo() != TrabajadorAdminService::Modo::datosPersonales && !FirestoreSyncService::currentUser()) {
        ToastService::show(this, AppTexts::noUsuarioAutenticado(lang), AppTexts::iniciaSesionSupervisorGuardar(lang),
                           QColor(0xEF4444));
        co_return;
    }
    guardando_ = true;
    guardar_->setBusy(true);
    HapticService::lightImpact();
    // The save goes on if the screen closes meanwhile: what it writes is
    // copied here, before the first wait.
    const QString empresaId = empresaId_;
    const QString workerId = trabajador_ ? trabajador_->id : QString();
    const std::optional<QString> fotoNueva = foto_->seleccionada();
    const std::optional<QString> fotoActual = foto_->url();
    const bool eliminarFoto = foto_->eliminar();
    try {
        const DatosTrabajador d = leerFormulario();
        if (esCreacion_) {
            const QString id =
                co_await service->crear(d, categoria_->id().value_or(QString()), categoriaNombre, pin_->text());
            // The photo goes up through the screen, which tells what failed.
            if (fotoNueva && self) {
                const auto url = co_await self->_subirFoto(id, *fotoNueva);
                if (url && !url->isEmpty()) {
                    DatosTrabajador conFoto = d;
                    conFoto.fotoUrl = *url;
                    conFoto.empresasAsignadas = {empresaId};
                    conFoto.activo.reset();
                    conFoto.minimoHoras.reset();
                    co_await service->_persistirTrabajadorEnEmpresas(id, conFoto);
                }
            }
            HapticService::mediumImpact();
            if (!self)
                co_return;
            const QColor verde(0x22C55E);
            ToastService::show(this, AppTexts::trabajadorCreado(lang), d.nombre, verde);
            const QList<AppDialog::Action> acciones{{AppTexts::no(lang), false, {}},
                                                    {AppTexts::si(lang), true, colorEmpresa_}};
            const QString titulo = QString::fromUtf8("✅ ") + AppTexts::trabajadorCreado(lang);
            const QVariant otro =
                co_await AppDialog::show(this, titulo, AppTexts::quieresAnadirOtroTrabajador(lang), acciones);
            if (!self)
                co_return;
            if (otro.toBool()) {
                for (QLineEdit* e : {nombre_, email_, pin_, pinConfirm_, horas_})
                    e->clear();
                categoria_->vaciar();
                foto_->vaciar();
                guardando_ = false;
                baseline_ = formSnapshot();
                guardar_->setBusy(false);
                refreshHeader();
                co_return;
            }
            closeScreen(true);
            co_return;
        }
        if (desdePerfil_) {
            co_await service->_persistirDatosPersonalesTrabajador(workerId, d.nombre, d.email);
        } else {
            DatosTrabajador e = d;
            e.fotoUrl = eliminarFoto ? std::nullopt : fotoActual;
            if (fotoNueva) {
                const auto url = co_await _subirFoto(workerId, *fotoNueva);
                if (url && !url->isEmpty())
                    e.fotoUrl = *url;
                else
                    e.fotoUrl = fotoActual;  // the old photo stays when the upload fails
            } else if (eliminarFoto) {
                try {
                    co_await StorageService::eliminarFotoTrabajador(empresaId, workerId);
                } catch (const std::exception& err) {
                    qCWarning(lcEditar) << "Error eliminando foto" << err.what();
                    e.fotoUrl = fotoActual;
                    if (self)
                        error(userErrorText(err, languageCode()));
                }
            }
            co_await service->_persistirTrabajadorEnEmpresas(workerId, e);
        }
        HapticService::mediumImpact();
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::trabajadorActualizado(lang), d.nombre, QColor(0x22C55E));
        closeScreen(true);
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error guardando trabajador" << e.what();
        HapticService::heavyImpact();
        if (!self)
            co_return;
        error(userErrorText(e, languageCode()));
        guardando_ = false;
        guardar_->setBusy(false);
    }
}

QCoro::Task<std::optional<QString>> EditarTrabajadorScreen::_subirFoto(QString workerId, QString file)
{
    QPointer<EditarTrabajadorScreen> self(this);
    if (file.isEmpty() || !QFileInfo::exists(file))
        co_return std::nullopt;
    const QString lang = languageCode();
    auto aviso = [&] {
        if (self)
            ToastService::show(this, AppTexts::sesionNoDisponibleTitulo(lang), AppTexts::sesionReabrirAppOLoGin(lang),
                               QColor(0xEF4444), ToastService::defaultDuration, AppIcon::lockOff);
    };
    if (!FirestoreSyncService::currentUser()) {
        aviso();
        co_return std::nullopt;
    }
    try {
        const std::optional<QString> url = co_await StorageService::subirFotoTrabajador(empresaId_, workerId, file);
        if (!url)
            aviso();
        co_return url;
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error subiendo foto" << e.what();
        aviso();
        co_return std::nullopt;
    }
}

QCoro::Task<> EditarTrabajadorScreen::_seleccionarFoto()
{
    co_await foto_->elegir(this, colorEmpresa_);
}

QCoro::Task<> EditarTrabajadorScreen::_quitarEmpresaAsignada(QString id)
{
    if (!trabajador_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    if (datos_.empresasAsignadas.size() <= 1) {
        error(AppTexts::trabajadorDebePermanecerEnUnaEmpresa(lang));
        co_return;
    }
    const QString nombre = nombresEmpresas_.value(id, AppTexts::empresaGenerica(lang));
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::quitar(lang), true, QColor(0xEF4444)}};
    const QVariant ok = co_await AppDialog::show(this, AppTexts::quitarEmpresa(lang),
                                                 AppTexts::quitarTrabajadorDeEmpresa(lang, nombre), acciones);
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->quitarEmpresaAsignada(trabajador_->id, id, leerFormulario());
        if (!self)
            co_return;
        // Memory follows the store only once the batch committed.
        datos_.empresasAsignadas.removeAll(id);
        datos_.categoriaIdPorEmpresa.remove(id);
        datos_.categoriaPorEmpresa.remove(id);
        rebuildEmpresas();
        ToastService::show(this, AppTexts::empresaQuitada(lang), nombre, QColor(0xF59E0B));
        if (id == empresaId_)
            closeScreen(true);
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error quitando empresa" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

KALVENTO_ROUTE(EditarTrabajadorScreenArgs,
               [](const EditarTrabajadorScreenArgs& args) { return new EditarTrabajadorScreen(args); });
