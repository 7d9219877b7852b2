/*
 * Runs the worker form in three modes: creating a worker, editing one, or changing personal
 * details only. The constructor collects companies and categories in datos_, builds and fills the
 * widgets, then translates and themes them before it starts the load. While the user types,
 * refreshHeader passes the fields to the header card; on saving, leerFormulario lays them over a
 * copy of datos_ and _guardar sends the result to the service. guardando_ and cargando_ hold off a
 * save, and baseline_ is the snapshot that unsaved changes are measured against. The screen can
 * close during a wait, so coroutines watch it through a QPointer.
 */
#include "screens/workers/editar_trabajador_screen.h"

#include "async/report_failures.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/storage_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "screens/workers/editar_trabajador/editor_activo_card.h"
#include "screens/workers/editar_trabajador/editor_categoria_section.h"
#include "screens/workers/editar_trabajador/editor_empresas_list.h"
#include "screens/workers/editar_trabajador/editor_form_parts.h"
#include "screens/workers/editar_trabajador/editor_foto_card.h"
#include "screens/workers/editar_trabajador/editor_horas_section.h"
#include "screens/workers/editar_trabajador/editor_log.h"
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
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcEditar, "EditarTrabajador")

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
    // This company joins the list even when the worker does not name it: a stored list of A,
    // blank, A, B opened from C becomes A, B, C.
    if (!datos_.empresasAsignadas.contains(empresaId_))
        datos_.empresasAsignadas.append(empresaId_);
    if (trabajador_) {
        // The maps hold the categories of the worker's other companies too, so that leerFormulario
        // can replace this company's entry and pass the rest on.
        datos_.categoriaIdPorEmpresa = trabajador_->categoriaIdPorEmpresa;
        datos_.categoriaPorEmpresa = trabajador_->categoriaPorEmpresa;
    }
    // Everything below uses the widgets without checking for null, so the form has to be built
    // first.
    buildForm();
    if (!esCreacion_ && trabajador_) {
        nombre_->setText(trabajador_->nombre);
        email_->setText(trabajador_->uid);
        categoria_->setSeleccion(trabajador_->categoriaIdParaEmpresa(empresaId_),
                                 trabajador_->categoriaParaEmpresa(empresaId_));
        activo_->setActivo(trabajador_->activo);
        foto_->setUrl(trabajador_->fotoUrl);
        horas_->mostrar(trabajador_->minimoHoras);
    }
    retranslate();
    applyTheme();
    // A QCoro task runs at once up to its first wait, so this comes last, when the widgets are
    // built and filled.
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
    // Creation goes first; the constructor also clears desdePerfil_ when creating, so the two
    // flags are never both set.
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
    // Back and the cancel button both go through salir, so either one asks about unsaved changes.
    bar_->setBackHandler([this] { async::reportingFailures(salir()); });
    root->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    // A QStackedWidget shows the first page added to it, so the spinner stays in front until the
    // current page is changed.
    auto* loading = new QWidget(this);
    auto* ll = new QVBoxLayout(loading);
    ll->addWidget(new ProgressSpinner(loading, QColor(0x6D39D9), 32, 3), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width; with the horizontal bar off, the rows have to fit
    // that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    stack_->addWidget(scroll);
    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 8, 16, 16);
    auto* column = new QWidget(body);
    // The stretches of 1, 100 and 1 give a narrow window almost wholly to the column and centre it
    // in a wide one. With 1020 pixels of room the column stops at 760 and about 130 stay free on
    // each side.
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
    // The card gets the name, e-mail and language only as arguments of mostrar, so the screen has
    // to redraw it after a photo change.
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

    // The sections that are given col put their own rows into it, so the order in which they are
    // built here is the order on screen.
    categoria_ = new EditorCategoriaSection(column, col, desdePerfil_);
    connect(categoria_, &EditorCategoriaSection::crear, this, [this] {
        // The pointer is a parameter and not a capture because parameters are copied into the
        // coroutine's frame. Captures live in the lambda object, a temporary that is gone once the
        // first wait hands control back.
        async::reportingFailures([](QPointer<EditarTrabajadorScreen> self) -> QCoro::Task<> {
            co_await self->abrirCategorias(self->empresaId_);
            // The editor may have been closed while the categories were open, so it is checked
            // before the reload.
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

    horas_ = new EditorHorasSection(column, col);

    seguridad_ = new EditorPinSection(column, col);
    pin_ = seguridad_->pin();
    pinConfirm_ = seguridad_->confirm();

    // The active card: what the switch means, said for its current side.
    activo_ = new EditorActivoCard(languageCode(), column);
    col->addWidget(activo_);
    // Takes up the spare height, so that the rows stay together at the top of a tall window.
    col->addStretch(1);

    // The buttons sit below the stack and outside the scroll area, so they stay in view while the
    // form scrolls and while the spinner shows. _guardar itself turns down clicks made during
    // loading.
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
    horas_->retranslate(lang);
    seguridad_->retranslate(lang);
    activo_->retranslate(lang);
    foto_->retranslate(lang, esCreacion_);
    cancelar_->setText(AppTexts::cancelar(lang));
    guardar_->setText(esCreacion_ ? AppTexts::crearTrabajador(lang) : AppTexts::guardarCambios(lang));
    // The section's retranslate leaves the eyes alone, so their tooltips take the new language
    // here.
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
    // HexArgb keeps the transparency of the fill and border, which a plain name() would drop.
    const QString field =
        QStringLiteral("QLineEdit, QComboBox { background: %1; border: 1px solid %2; border-radius: "
                       "12px; padding: 0 12px; color: %3; }")
            .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb), p.textPrimary.name());
    for (QWidget* w :
         std::initializer_list<QWidget*>{nombre_, email_, horas_->field(), pin_, pinConfirm_, categoria_->combo()})
        w->setStyleSheet(field);
    // Each field leads with the glyph of what it holds.
    const struct {
        QLineEdit* field;
        AppIcon glyph;
    } glyphs[] = {{nombre_, AppIcon::person},
                  {email_, AppIcon::envelope},
                  {pin_, AppIcon::lock},
                  {pinConfirm_, AppIcon::lock},
                  {horas_->field(), AppIcon::clock}};
    for (const auto& g : glyphs) {
        // The action is found again by its object name, so a second run of applyTheme changes the
        // icon and does not add another glyph.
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
    horas_->applyTheme(p);
    seguridad_->pintarOjos(languageCode(), textoSecundario());
    categoria_->applyTheme(p, languageCode());
    for (QLabel* l : {datosTitle_, categoria_->title(), empresasTitle_, horas_->title(), seguridad_->title()})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readableText(colorEmpresa_, p.background).name()));
    // darker(125) divides the brightness by 1.25, so a value of 200 ends at 160 on the far side of
    // the gradient.
    guardar_->setGradient({colorEmpresa_, colorEmpresa_.darker(125)});
    cancelar_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 14px; }")
                                 .arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    // The header is drawn with colorEmpresa_ too, so it is refreshed along with the rest.
    refreshHeader();
}

void EditarTrabajadorScreen::refreshHeader()
{
    foto_->mostrar(nombre_->text().trimmed(), email_->text().trimmed(), esCreacion_, languageCode(), colorEmpresa_);
}

void EditarTrabajadorScreen::changeEvent(QEvent* event)
{
    AppScreen::changeEvent(event);
    // The check on foto_ keeps out events that arrive before buildForm has made the card.
    if (event->type() == QEvent::LayoutDirectionChange && foto_)
        refreshHeader();
}

QString EditarTrabajadorScreen::formSnapshot() const
{
    // The texts go in untrimmed, so even an added space counts as a change. The control character
    // between the parts keeps neighbours apart: name "ab" with no e-mail differs from name "a"
    // with e-mail "b".
    const QStringList parts{nombre_->text(),
                            email_->text(),
                            pin_->text(),
                            pinConfirm_->text(),
                            horas_ ? horas_->field()->text() : QString(),
                            activo_->activo() ? QStringLiteral("1") : QStringLiteral("0"),
                            categoria_->id().value_or(QString()),
                            categoria_->nombre(),
                            foto_->seleccionada().value_or(QString()),
                            foto_->eliminar() ? QStringLiteral("1") : QStringLiteral("0")};
    return parts.join(QChar(0x1F));
}

bool EditarTrabajadorScreen::hasUnsavedChanges() const
{
    // Nothing counts as unsaved while loading or saving, or before a baseline exists. Since
    // contents are compared, typing a letter and deleting it again leaves no change.
    return !cargando_ && !guardando_ && baseline_ && formSnapshot() != *baseline_;
}

QCoro::Task<> EditarTrabajadorScreen::salir()
{
    QPointer<EditarTrabajadorScreen> self(this);
    // The answer may come after a wait, so the screen is closed only if it is still there.
    const bool go = co_await UnsavedChanges::mayGo(this, hasUnsavedChanges(), saliendo_);
    if (go && self)
        closeScreen();
}

DatosTrabajador EditarTrabajadorScreen::leerFormulario() const
{
    // Starting from datos_ carries along the assigned companies and the other companies'
    // categories, for which the fields below have no value.
    DatosTrabajador d = datos_;
    d.nombre = nombre_->text().trimmed();
    d.email = email_->text().trimmed();
    // Given only where the form offers them; otherwise the stored values stay.
    d.activo.reset();
    d.minimoHoras.reset();
    if (esSuperAdmin_) {
        // For a new worker activo stays empty, even when a super admin creates it.
        if (!esCreacion_)
            d.activo = activo_->activo();
        // Only a value the user changed is written.
        d.minimoHoras = horas_->leerCambio();
    }
    d.fotoUrl = foto_->url();
    // A category counts only with both its id and its name. If either is missing, both entries for
    // this company go, so the two maps never disagree about it; the entries of other companies
    // stay.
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
    // There is no wait between this check and the line that sets guardando_, so two quick clicks
    // cannot both get through.
    if (guardando_ || cargando_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    // This copy of the shared pointer keeps the service alive in the coroutine even if the screen
    // is destroyed during a wait.
    const auto service = service_;
    const QString lang = languageCode();
    // A name without an id is not a chosen category, so it is passed on as blank.
    const QString categoriaNombre = categoria_->id() ? categoria_->nombre() : QString();
    // The field shows the worker's account link as stored, often an account
    // uid rather than an e-mail: left as it was, it is not judged as one.
    const bool vinculoSinCambios = trabajador_ && email_->text().trimmed() == trabajador_->uid.trimmed();
    // An unchanged account link is handed over as an empty e-mail, the field being optional. A
    // returned message ends the save before the busy state is set, so the user can correct the
    // form and try again.
    if (const auto problema = TrabajadorAdminService::validar(modo(), nombre_->text(), categoriaNombre,
                                                              vinculoSinCambios ? QString() : email_->text(),
                                                              pin_->text(), pinConfirm_->text(), lang)) {
        error(*problema);
        co_return;
    }
    // Creation and full editing need a signed-in user; the personal-details mode goes on without
    // this check.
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
            // The worker is created before the photo goes up because the upload needs the id that
            // crear returns.
            const QString id =
                co_await service->crear(d, categoria_->id().value_or(QString()), categoriaNombre, pin_->text());
            // The photo goes up through the screen, which tells what failed.
            if (fotoNueva && self) {
                // An upload that brings no address does not undo the creation: the worker simply
                // stays without the new photo.
                const auto url = co_await self->_subirFoto(id, *fotoNueva);
                if (url && !url->isEmpty()) {
                    // This second write only adds the photo's address, and only in this company.
                    // The empty activo and minimoHoras leave the values that crear has just stored
                    // as they are.
                    DatosTrabajador conFoto = d;
                    conFoto.fotoUrl = *url;
                    conFoto.empresasAsignadas = {empresaId};
                    conFoto.activo.reset();
                    conFoto.minimoHoras.reset();
                    co_await service->_persistirTrabajadorEnEmpresas(id, conFoto);
                }
            }
            HapticService::mediumImpact();
            // From here on the screen's own members are used, so it must have outlived the waits
            // above; d and lang belong to the coroutine.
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
            // Only the yes action carries true; an empty QVariant also reads as false and closes
            // the form.
            if (otro.toBool()) {
                for (QLineEdit* e : {nombre_, email_, pin_, pinConfirm_, horas_->field()})
                    e->clear();
                categoria_->vaciar();
                foto_->vaciar();
                guardando_ = false;
                // Taken after the fields, category and photo are cleared, so the blank form is the
                // new baseline and leaving it untouched asks nothing.
                baseline_ = formSnapshot();
                guardar_->setBusy(false);
                refreshHeader();
                co_return;
            }
            closeScreen(true);
            co_return;
        }
        if (desdePerfil_) {
            // Only the name and e-mail are sent in this mode; the other values in d take no part
            // in the write.
            co_await service->_persistirDatosPersonalesTrabajador(workerId, d.nombre, d.email);
        } else {
            DatosTrabajador e = d;
            // The address is settled in steps: a removal starts from none, anything else from the
            // stored one, and a newly picked file is tried first. With both a picked file and a
            // removal set, the upload branch runs and nothing is deleted.
            e.fotoUrl = eliminarFoto ? std::nullopt : fotoActual;
            if (fotoNueva) {
                // The edit path has not waited yet, so the screen is still there to call. After
                // this wait the code works on local copies until self is checked.
                const auto url = co_await _subirFoto(workerId, *fotoNueva);
                if (url && !url->isEmpty())
                    e.fotoUrl = *url;
                else
                    e.fotoUrl = fotoActual;  // the old photo stays when the upload fails
            } else if (eliminarFoto) {
                // A failed deletion has its own catch so that the other edits are still saved. The
                // old address is put back, since the photo it points to may still exist.
                try {
                    co_await StorageService::eliminarFotoTrabajador(empresaId, workerId);
                } catch (const std::exception& err) {
                    qCWarning(lcEditar) << "Error eliminando foto" << err.what();
                    e.fotoUrl = fotoActual;
                    if (self)
                        error(userErrorText(err, languageCode()));
                }
            }
            // Written after the photo work, so that the record gets the address that the upload or
            // deletion really left.
            co_await service->_persistirTrabajadorEnEmpresas(workerId, e);
        }
        HapticService::mediumImpact();
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::trabajadorActualizado(lang), d.nombre, QColor(0x22C55E));
        closeScreen(true);
    } catch (const std::exception& e) {
        // The screen stays open with what was typed, and baseline_ is unchanged, so the edits
        // still count as unsaved. Clearing guardando_ and the busy state lets the user try again.
        qCWarning(lcEditar) << "Error guardando trabajador" << e.what();
        HapticService::heavyImpact();
        if (!self)
            co_return;
        error(userErrorText(e, languageCode()));
        guardando_ = false;
        guardar_->setBusy(false);
    }
}

// Both strings are taken by value because the coroutine still needs them after its waits, when a
// caller's originals might be gone. A missing file, no signed-in user and a failed upload all end
// in an empty result, which _guardar treats as no new photo.
QCoro::Task<std::optional<QString>> EditarTrabajadorScreen::_subirFoto(QString workerId, QString file)
{
    QPointer<EditarTrabajadorScreen> self(this);
    if (file.isEmpty() || !QFileInfo::exists(file))
        co_return std::nullopt;
    const QString lang = languageCode();
    // Capturing by reference works because the lambda is called only inside this coroutine, whose
    // frame holds self and lang. The check on self is for the calls made after the upload.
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
        // An upload can also end without an address and without throwing; the user is then told as
        // for a missing session.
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
    // The task returns no photo: the choice stays in foto_, where _guardar reads it when saving.
    co_await foto_->elegir(this, colorEmpresa_);
}

// Ties the argument type to a function that builds the screen from it. The screen is made without
// a parent, so whoever calls the function has to take it over.
KALVENTO_ROUTE(EditarTrabajadorScreenArgs,
               [](const EditarTrabajadorScreenArgs& args) { return new EditarTrabajadorScreen(args); });
