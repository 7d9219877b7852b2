#include "screens/workers/editar_trabajador_screen.h"

#include "async/report_failures.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/media_permission_service.h"
#include "services/permission_service.h"
#include "services/storage_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/workers/categoria_empresa_sheet.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/action_sheet.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/eliding_label.h"
#include "widgets/haptic_service.h"
#include "widgets/image_file_picker.h"
#include "widgets/media/camera_capture.h"
#include "widgets/progress_spinner.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "widgets/toggle_switch.h"
#include "utils/name_text.h"
#include "widgets/unsaved_changes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcEditar, "EditarTrabajador")

QLabel* seccion(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    l->setFont(f);
    return l;
}

QLineEdit* campo(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumHeight(44);
    return e;
}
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
        categoriaNombre_ = trabajador_->categoriaParaEmpresa(empresaId_);
        categoriaId_ = trabajador_->categoriaIdParaEmpresa(empresaId_);
        activo_->setChecked(trabajador_->activo);
        fotoUrl_ = trabajador_->fotoUrl;
        mostrarHoras(trabajador_->minimoHoras);
    }
    retranslate();
    applyTheme();
    async::reportingFailures(_cargarDatos());
}

EditarTrabajadorScreen::~EditarTrabajadorScreen() = default;

TrabajadorAdminService::Modo EditarTrabajadorScreen::modo() const
{
    if (esCreacion_)
        return TrabajadorAdminService::Modo::creacion;
    return desdePerfil_ ? TrabajadorAdminService::Modo::datosPersonales : TrabajadorAdminService::Modo::edicion;
}

void EditarTrabajadorScreen::setFotoSeleccionada(const QString& path)
{
    fotoSeleccionada_ = path;
    eliminarFoto_ = false;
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
    auto* header = new QFrame(column);
    header->setObjectName(QStringLiteral("headerCard"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 16, 16, 16);
    hl->setSpacing(16);
    photoButton_ = new QPushButton(header);
    photoButton_->setObjectName(QStringLiteral("photoButton"));
    photoButton_->setFlat(true);
    photoButton_->setFixedSize(96, 96);
    photoButton_->setCursor(Qt::PointingHandCursor);
    photoButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    avatar_ = new AppAvatar(96, photoButton_);
    avatar_->setObjectName(QStringLiteral("headerAvatar"));
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->move(0, 0);
    cameraBadge_ = new QLabel(photoButton_);
    cameraBadge_->setObjectName(QStringLiteral("cameraBadge"));
    cameraBadge_->setFixedSize(30, 30);
    cameraBadge_->setAlignment(Qt::AlignCenter);
    cameraBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hl->addWidget(photoButton_, 0, Qt::AlignTop);
    auto* hc = new QVBoxLayout;
    hc->setSpacing(6);
    modePill_ = new StateChip(QString(), StateChip::Tone::accent, header);
    modePill_->setObjectName(QStringLiteral("modePill"));
    hc->addWidget(modePill_, 0, Qt::AlignLeading);
    headerName_ = new ElidingLabel(2, header);
    headerName_->setObjectName(QStringLiteral("headerName"));
    QFont hf = headerName_->font();
    hf.setPixelSize(22);
    hf.setWeight(QFont::Bold);
    headerName_->setFont(hf);
    headerEmail_ = new ElidingLabel(1, header);
    headerEmail_->setObjectName(QStringLiteral("headerEmail"));
    headerCaption_ = new QLabel(header);
    headerCaption_->setObjectName(QStringLiteral("headerCaption"));
    headerCaption_->setTextFormat(Qt::PlainText);
    headerCaption_->setWordWrap(true);
    QFont cf = headerCaption_->font();
    cf.setPixelSize(12);
    headerCaption_->setFont(cf);
    hc->addWidget(headerName_);
    hc->addWidget(headerEmail_);
    hc->addWidget(headerCaption_);
    hc->addStretch(1);
    hl->addLayout(hc, 1);
    col->addWidget(header);
    connect(photoButton_, &QPushButton::clicked, this, [this] { async::reportingFailures(_seleccionarFoto()); });

    datosTitle_ = seccion(column);
    col->addWidget(datosTitle_);
    nombre_ = campo(column, "nombreField");
    email_ = campo(column, "emailField");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    col->addWidget(nombre_);
    col->addWidget(email_);
    connect(nombre_, &QLineEdit::textChanged, this, [this] { refreshHeader(); });
    connect(email_, &QLineEdit::textChanged, this, [this] { refreshHeader(); });

    categoriaTitle_ = seccion(column);
    col->addWidget(categoriaTitle_);
    categoria_ = new QComboBox(column);
    categoria_->setObjectName(QStringLiteral("categoriaCombo"));
    categoria_->setMinimumHeight(44);
    col->addWidget(categoria_);
    // A worker's own form shows the category, which only the company sets.
    categoriaLectura_ = new QLabel(column);
    categoriaLectura_->setObjectName(QStringLiteral("categoriaLectura"));
    categoriaLectura_->setTextFormat(Qt::PlainText);
    categoriaLectura_->setWordWrap(true);
    categoriaLectura_->setMinimumHeight(44);
    categoriaLectura_->setVisible(false);
    col->addWidget(categoriaLectura_);
    categoriaAviso_ = new QLabel(column);
    categoriaAviso_->setTextFormat(Qt::PlainText);
    categoriaAviso_->setObjectName(QStringLiteral("categoriaAviso"));
    categoriaAviso_->setWordWrap(true);
    categoriaAviso_->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    col->addWidget(categoriaAviso_);
    // While the company has no categories: say so, with the way to create
    // them where the categories can be opened.
    sinCategorias_ = new QFrame(column);
    sinCategorias_->setObjectName(QStringLiteral("sinCategoriasBox"));
    auto* sl = new QHBoxLayout(sinCategorias_);
    sl->setContentsMargins(14, 10, 10, 10);
    sinCategoriasText_ = new QLabel(sinCategorias_);
    sinCategoriasText_->setWordWrap(true);
    sl->addWidget(sinCategoriasText_, 1);
    crearCategorias_ = new QPushButton(sinCategorias_);
    crearCategorias_->setObjectName(QStringLiteral("crearCategoriasButton"));
    crearCategorias_->setCursor(Qt::PointingHandCursor);
    sl->addWidget(crearCategorias_);
    sinCategorias_->setVisible(false);
    col->addWidget(sinCategorias_);
    connect(crearCategorias_, &QPushButton::clicked, this, [this] {
        async::reportingFailures([](QPointer<EditarTrabajadorScreen> self) -> QCoro::Task<> {
            co_await self->abrirCategorias(self->empresaId_);
            if (self)
                co_await self->_recargarCategoriasActuales();
        }(this));
    });
    connect(categoria_, &QComboBox::activated, this, [this](int i) {
        const QString id = categoria_->itemData(i).toString();
        categoriaId_ = id.isEmpty() ? std::nullopt : std::optional(id);
        categoriaNombre_ = id.isEmpty() ? QString() : categoria_->itemText(i);
        categoriaAviso_->setVisible(false);
    });

    empresasTitle_ = seccion(column);
    col->addWidget(empresasTitle_);
    empresasBox_ = new QWidget(column);
    empresasLayout_ = new QVBoxLayout(empresasBox_);
    empresasLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(empresasBox_);

    horasTitle_ = seccion(column);
    col->addWidget(horasTitle_);
    horasDesc_ = new QLabel(column);
    horasDesc_->setObjectName(QStringLiteral("horasDesc"));
    horasDesc_->setTextFormat(Qt::PlainText);
    horasDesc_->setWordWrap(true);
    col->addWidget(horasDesc_);
    horas_ = campo(column, "horasField");
    horas_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(horas_);

    seguridadTitle_ = seccion(column);
    col->addWidget(seguridadTitle_);
    pin_ = campo(column, "pinField");
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(6);
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    pinConfirm_ = campo(column, "pinConfirmField");
    pinConfirm_->setEchoMode(QLineEdit::Password);
    pinConfirm_->setMaxLength(6);
    pinConfirm_->setInputMethodHints(Qt::ImhDigitsOnly);
    col->addWidget(pin_);
    col->addWidget(pinConfirm_);
    // Each PIN field has its own eye, which shows the typed PIN and hides it
    // again.
    pinEye_ = pin_->addAction(QIcon(), QLineEdit::TrailingPosition);
    pinEye_->setObjectName(QStringLiteral("pinEye"));
    pinConfirmEye_ = pinConfirm_->addAction(QIcon(), QLineEdit::TrailingPosition);
    pinConfirmEye_->setObjectName(QStringLiteral("pinConfirmEye"));
    for (auto [eye, field] : {std::pair{pinEye_, pin_}, std::pair{pinConfirmEye_, pinConfirm_}})
        connect(eye, &QAction::triggered, this, [this, field] {
            field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            pintarOjos();
        });

    // The active card: what the switch means, said for its current side.
    activoCard_ = new QFrame(column);
    activoCard_->setObjectName(QStringLiteral("activoCard"));
    auto* al = new QHBoxLayout(activoCard_);
    al->setContentsMargins(14, 12, 14, 12);
    al->setSpacing(12);
    activoIcon_ = new AppIconView(AppIcon::checkCircle, 36, QColor(0x22C55E), activoCard_);
    activoIcon_->setObjectName(QStringLiteral("activoIcon"));
    al->addWidget(activoIcon_);
    auto* at = new QVBoxLayout;
    at->setSpacing(2);
    activoTitle_ = new QLabel(activoCard_);
    activoTitle_->setTextFormat(Qt::PlainText);
    activoTitle_->setWordWrap(true);
    QFont atf = activoTitle_->font();
    atf.setWeight(QFont::DemiBold);
    activoTitle_->setFont(atf);
    activoSubtitle_ = new QLabel(activoCard_);
    activoSubtitle_->setObjectName(QStringLiteral("activoSubtitle"));
    activoSubtitle_->setTextFormat(Qt::PlainText);
    activoSubtitle_->setWordWrap(true);
    at->addWidget(activoTitle_);
    at->addWidget(activoSubtitle_);
    al->addLayout(at, 1);
    activo_ = new ToggleSwitch(activoCard_);
    activo_->setObjectName(QStringLiteral("activoSwitch"));
    activo_->setChecked(true);
    al->addWidget(activo_);
    col->addWidget(activoCard_);
    col->addStretch(1);
    connect(activo_, &QCheckBox::toggled, this, [this] {
        HapticService::selectionClick();
        pintarActivo();
    });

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
    categoriaTitle_->setText(AppTexts::categoria(lang));
    categoriaAviso_->setText(AppTexts::categoriaGuardadaNoPertenece(lang));
    // The first entry is the choice of none; the rest are the company's names.
    if (categoria_->count() > 0)
        categoria_->setItemText(0, categorias_.isEmpty() ? AppTexts::sinCategorias(lang)
                                                         : AppTexts::seleccionaCategoria(lang));
    sinCategoriasText_->setText(AppTexts::sinCategorias(lang));
    crearCategorias_->setText(AppTexts::crearCategorias(lang));
    empresasTitle_->setText(AppTexts::empresasAsignadas(lang));
    horasTitle_->setText(AppTexts::horasMinimas(lang));
    horasDesc_->setText(AppTexts::horasMinimasDesc(lang));
    horas_->setAccessibleName(AppTexts::horasMinimas(lang));
    // The mark before the bracket keeps it closing the left-to-right hint
    // when the words inside are Arabic.
    horas_->setPlaceholderText(AppTexts::ejemploHorasMinimas(lang, AppTexts::sinMinimo(lang) + QChar(0x200E)));
    seguridadTitle_->setText(AppTexts::seguridad(lang));
    pin_->setPlaceholderText(AppTexts::pinDeAcceso(lang) + QStringLiteral(" *"));
    pinConfirm_->setPlaceholderText(AppTexts::confirmarPin(lang) + QStringLiteral(" *"));
    pin_->setAccessibleName(pin_->placeholderText());
    pinConfirm_->setAccessibleName(pinConfirm_->placeholderText());
    activoTitle_->setText(AppTexts::trabajadorActivo(lang));
    activo_->setAccessibleName(AppTexts::trabajadorActivo(lang));
    modePill_->setText(esCreacion_ ? AppTexts::nuevoTrabajador(lang) : AppTexts::editarTrabajador(lang));
    cancelar_->setText(AppTexts::cancelar(lang));
    guardar_->setText(esCreacion_ ? AppTexts::crearTrabajador(lang) : AppTexts::guardarCambios(lang));
    photoButton_->setAccessibleName(textoFoto(lang));
    pintarOjos();
    pintarActivo();
    pintarCategoriaLectura();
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
    for (QWidget* w : std::initializer_list<QWidget*>{nombre_, email_, horas_, pin_, pinConfirm_, categoria_})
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
    findChild<QFrame*>(QStringLiteral("headerCard"))
        ->setStyleSheet(
            QStringLiteral("QFrame#headerCard { background: %1; border: 1px solid %2; border-radius: 20px; }"
                           " QLabel { background: transparent; border: none; color: %3; }")
                .arg(p.surface.name(), p.border.name(), p.textPrimary.name()));
    // Labels under a style sheet keep the colour they were styled with, so
    // each brightness states its own.
    empresasBox_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(p.textPrimary.name()));
    activoCard_->setStyleSheet(
        QStringLiteral("QFrame#activoCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       " QLabel { background: transparent; border: none; }")
            .arg(p.surface.name(), p.border.name()));
    activoTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textPrimary.name()));
    activoSubtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(textoSecundario().name()));
    activo_->setAccent(colorEmpresa_);
    horasDesc_->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::readableText(QColor(0xF59E0B), p.background).name()));
    headerEmail_->setStyleSheet(QStringLiteral("color: %1;").arg(textoSecundario().name()));
    headerCaption_->setStyleSheet(QStringLiteral("color: %1;").arg(textoSecundario().name()));
    modePill_->setColor(colorEmpresa_);
    modePill_->setBackdrop(p.surface);
    pintarCategoriaLectura();
    cameraBadge_->setPixmap(AppIcons::pixmap(AppIcon::camera, 16, Qt::white, devicePixelRatioF()));
    cameraBadge_->setStyleSheet(QStringLiteral("background: %1; border: 2px solid %2; border-radius: 15px;")
                                    .arg(AppTheme::readableFill(colorEmpresa_).fill.name(), p.surface.name()));
    pintarOjos();
    sinCategorias_->setStyleSheet(QStringLiteral(
        "QFrame#sinCategoriasBox { background: rgba(245,158,11,28); border: 1px solid rgba(245,158,11,120);"
        " border-radius: 12px; } QLabel { color: #B45309; background: transparent; border: none; }"
        " QPushButton { color: white; background: #F59E0B; border: none; border-radius: 10px;"
        " padding: 8px 12px; font-weight: 600; }"));
    if (p.background.lightness() < 128)
        sinCategoriasText_->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    else
        sinCategoriasText_->setStyleSheet(QString());
    for (QLabel* l : {datosTitle_, categoriaTitle_, empresasTitle_, horasTitle_, seguridadTitle_})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::readableText(colorEmpresa_, p.background).name()));
    guardar_->setGradient({colorEmpresa_, colorEmpresa_.darker(125)});
    cancelar_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 14px; }")
                                 .arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    refreshHeader();
}

void EditarTrabajadorScreen::refreshHeader()
{
    const QString lang = languageCode();
    const QString n = nombre_->text().trimmed();
    headerName_->setFullText(
        !n.isEmpty() ? n : (esCreacion_ ? AppTexts::nombreCompletoAsterisco(lang) : AppTexts::trabajador(lang)));
    const QString e = email_->text().trimmed();
    headerEmail_->setFullText(!e.isEmpty() ? e : AppTexts::datosPersonales(lang));
    headerCaption_->setText(textoFoto(lang));
    const QString ini = NameText::initials(n);
    avatar_->setName(n);
    avatar_->setInitials(ini.isEmpty() ? QStringLiteral("?") : ini);
    avatar_->setGradient({colorEmpresa_, colorEmpresa_.darker(140)});
    // A picked file first, else the stored photo through the image
    // resolver, else the initials.
    const QString imagen = fotoSeleccionada_ ? *fotoSeleccionada_ : QString();
    const QString guardada = fotoUrl_ && !eliminarFoto_ ? fotoUrl_->trimmed() : QString();
    if (!imagen.isEmpty() && QFileInfo::exists(imagen)) {
        if (imagen != fotoMostrada_) {
            fotoMostrada_ = imagen;
            fotoPedida_.clear();
            avatar_->clearImage();
            avatar_->setImage(QPixmap(imagen));
        }
    } else if (!guardada.isEmpty()) {
        fotoMostrada_.clear();
        // Asked once per address: a photo that fails keeps the initials
        // without a new request at every typed letter.
        if (guardada != fotoPedida_) {
            fotoPedida_ = guardada;
            avatar_->clearImage();
            avatar_->setImageUrl(QUrl(guardada));
        }
    } else {
        fotoMostrada_.clear();
        fotoPedida_.clear();
        avatar_->clearImage();
    }
    // The badge sits at the avatar's lower corner on the side the line ends.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : photoButton_->width() - cameraBadge_->width();
    cameraBadge_->move(x, photoButton_->height() - cameraBadge_->height());
    cameraBadge_->raise();
}

QString EditarTrabajadorScreen::textoFoto(const QString& lang) const
{
    // The camera is named only once one is known to be there.
    return camaraDisponible().value_or(false) ? AppTexts::tomarFoto(lang) : AppTexts::cambiarFoto(lang);
}

std::optional<bool>& EditarTrabajadorScreen::camaraDisponible()
{
    // Asked once, when the photo sheet first opens: asking loads the camera
    // libraries, which an editor that never takes a photo does not need.
    static std::optional<bool> known;
    return known;
}

void EditarTrabajadorScreen::pintarOjos()
{
    const QString lang = languageCode();
    for (auto [eye, field] : {std::pair{pinEye_, pin_}, std::pair{pinConfirmEye_, pinConfirm_}}) {
        const bool visible = field->echoMode() == QLineEdit::Normal;
        eye->setIcon(AppIcons::icon(visible ? AppIcon::eyeOff : AppIcon::eye, 18, textoSecundario()));
        eye->setToolTip(visible ? AppTexts::ocultarPin(lang) : AppTexts::mostrarPin(lang));
        eye->setText(eye->toolTip());
    }
}

void EditarTrabajadorScreen::pintarActivo()
{
    const QString lang = languageCode();
    const bool activo = activo_->isChecked();
    activoIcon_->setIcon(activo ? AppIcon::checkCircle : AppIcon::close);
    activoIcon_->setColor(activo ? QColor(0x22C55E) : QColor(0xEF4444));
    activoIcon_->setBackdrop(activo ? QColor(34, 197, 94, 36) : QColor(239, 68, 68, 36));
    activoSubtitle_->setText(activo ? AppTexts::puedeFicharYAcceder(lang) : AppTexts::sinAccesoApp(lang));
}

void EditarTrabajadorScreen::changeEvent(QEvent* event)
{
    AppScreen::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange && avatar_)
        refreshHeader();
}

void EditarTrabajadorScreen::rebuildEmpresas()
{
    const bool visible = modo() == TrabajadorAdminService::Modo::edicion;
    empresasTitle_->setVisible(visible);
    empresasBox_->setVisible(visible);
    horasTitle_->setVisible(esSuperAdmin_);
    horas_->setVisible(esSuperAdmin_);
    const bool creando = esCreacion_;
    seguridadTitle_->setVisible(creando);
    pin_->setVisible(creando);
    pinConfirm_->setVisible(creando);
    horasDesc_->setVisible(esSuperAdmin_);
    activoCard_->setVisible(!esCreacion_ && !desdePerfil_ && esSuperAdmin_);
    categoria_->setEnabled(!desdePerfil_);
    while (QLayoutItem* item = empresasLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!visible)
        return;
    const QString lang = languageCode();
    for (const QString& id : datos_.empresasAsignadas) {
        auto* row = new QFrame(empresasBox_);
        auto* rl = new QHBoxLayout(row);
        const QString nombre = nombreEmpresa(id);
        const QString cat = datos_.categoriaPorEmpresa.value(id).trimmed();
        // Our markup; every text put into it is escaped.
        const QString actual = id == empresaId_ ? QStringLiteral("  · ") + AppTexts::actual(lang) : QString();
        auto* text = new QLabel(
            QStringLiteral("🏢  <b>%1</b>%2<br>%3: %4")
                .arg(nombre.toHtmlEscaped(), actual.toHtmlEscaped(), AppTexts::categoria(lang).toHtmlEscaped(),
                     (cat.isEmpty() ? AppTexts::categoriaPendienteEmpresa(lang) : cat).toHtmlEscaped()),
            row);
        text->setTextFormat(Qt::RichText);
        rl->addWidget(text, 1);
        if (esSuperAdmin_ && id != empresaId_) {
            auto* elegir = new QPushButton(row);
            elegir->setObjectName(QStringLiteral("categoriaEmpresa_") + id);
            elegir->setIcon(AppIcons::icon(AppIcon::tag, 18, colorEmpresa_));
            elegir->setToolTip(AppTexts::elegirCategoria(lang));
            elegir->setAccessibleName(AppTexts::elegirCategoria(lang));
            elegir->setFixedSize(36, 36);
            elegir->setCursor(Qt::PointingHandCursor);
            elegir->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 10px; border: none; }")
                                      .arg(QColor(colorEmpresa_.red(), colorEmpresa_.green(), colorEmpresa_.blue(), 28)
                                               .name(QColor::HexArgb)));
            connect(elegir, &QPushButton::clicked, this,
                    [this, id] { async::reportingFailures(_editarCategoriaEmpresaAsignada(id)); });
            rl->addWidget(elegir);
        }
        if (esSuperAdmin_) {
            auto* quitar = new QPushButton(QStringLiteral("−"), row);
            quitar->setObjectName(QStringLiteral("quitarEmpresa_") + id);
            quitar->setToolTip(AppTexts::quitarEmpresa(lang));
            quitar->setAccessibleName(AppTexts::quitarEmpresa(lang));
            quitar->setFixedSize(36, 36);
            quitar->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; background: rgba(239,68,68,20); "
                                                 "border-radius: 10px; font-size: 18px; }"));
            connect(quitar, &QPushButton::clicked, this,
                    [this, id] { async::reportingFailures(_quitarEmpresaAsignada(id)); });
            rl->addWidget(quitar);
        }
        empresasLayout_->addWidget(row);
    }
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
        puedeCrearCategorias_ = AppRoutes::has<GestionCategoriasScreenArgs>() && derechos.canManageCategories;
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
        categorias_ = categorias;
        if (copia) {
            datos_.empresasAsignadas = copia->empresasAsignadas;
            datos_.categoriaIdPorEmpresa = copia->categoriaIdPorEmpresa;
            datos_.categoriaPorEmpresa = copia->categoriaPorEmpresa;
            if (!copia->nombre.trimmed().isEmpty())
                nombre_->setText(copia->nombre);
            if (!copia->email.trimmed().isEmpty())
                email_->setText(copia->email);
            activo_->setChecked(copia->activo.value_or(true));
            mostrarHoras(copia->minimoHoras.value_or(0.0));
            if (!fotoUrl_ || fotoUrl_->isEmpty())
                fotoUrl_ = copia->fotoUrl;
            if (datos_.categoriaPorEmpresa.contains(empresaId_))
                categoriaNombre_ = datos_.categoriaPorEmpresa.value(empresaId_);
            categoriaId_ = datos_.categoriaIdPorEmpresa.contains(empresaId_)
                               ? std::optional(datos_.categoriaIdPorEmpresa.value(empresaId_))
                               : std::nullopt;
        }
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error cargando datos" << e.what();
        if (!self)
            co_return;
    }
    normalizarCategorias();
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
                            activo_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                            categoriaId_.value_or(QString()),
                            categoriaNombre_,
                            fotoSeleccionada_.value_or(QString()),
                            eliminarFoto_ ? QStringLiteral("1") : QStringLiteral("0")};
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

void EditarTrabajadorScreen::normalizarCategorias()
{
    // The selection against the loaded categories: by id, else by exact name.
    bool noPertenece = false;
    int match = -1;
    for (int i = 0; i < categorias_.size(); ++i)
        if (categoriaId_ && categorias_[i].id == *categoriaId_)
            match = i;
    if (match < 0 && !categoriaNombre_.trimmed().isEmpty()) {
        int n = 0;
        for (int i = 0; i < categorias_.size(); ++i)
            if (categorias_[i].nombre == categoriaNombre_.trimmed()) {
                match = i;
                ++n;
            }
        if (n != 1) {
            match = -1;
            noPertenece = true;
        }
    }
    categoria_->clear();
    const QString lang = languageCode();
    categoria_->addItem(categorias_.isEmpty() ? AppTexts::sinCategorias(lang) : AppTexts::seleccionaCategoria(lang),
                        QString());
    for (const auto& c : categorias_) {
        // A round dot of the category's colour.
        QPixmap dot(24, 24);
        dot.setDevicePixelRatio(2.0);
        dot.fill(Qt::transparent);
        {
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(WelcomeScreen::hexToColor(c.colorHex.toUpper()));
            painter.drawEllipse(QRectF(0, 0, 12, 12));
        }
        categoria_->addItem(QIcon(dot), c.nombre, c.id);
    }
    if (match >= 0) {
        categoria_->setCurrentIndex(match + 1);
        categoriaId_ = categorias_[match].id;
        categoriaNombre_ = categorias_[match].nombre;
    } else {
        categoriaId_.reset();
    }
    categoriaAviso_->setText(AppTexts::categoriaGuardadaNoPertenece(lang));
    categoriaAviso_->setVisible(noPertenece && !desdePerfil_);
    const bool vacias = categorias_.isEmpty() && !desdePerfil_;
    categoria_->setVisible(!vacias && !desdePerfil_);
    sinCategorias_->setVisible(vacias);
    crearCategorias_->setVisible(puedeCrearCategorias_);
    pintarCategoriaLectura();
}

void EditarTrabajadorScreen::pintarCategoriaLectura()
{
    categoriaLectura_->setVisible(desdePerfil_);
    if (!desdePerfil_)
        return;
    const AppSkinPalette p = palette(colorEmpresa_);
    const QString nombre = categoriaNombre_.trimmed();
    categoriaLectura_->setText(nombre.isEmpty() ? AppTexts::categoriaPendienteEmpresa(languageCode()) : nombre);
    const QColor texto = nombre.isEmpty() ? AppTheme::readableText(QColor(0xF59E0B), p.inputFill) : p.textPrimary;
    categoriaLectura_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: "
                       "12px; padding: 0 12px; color: %3; }")
            .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb), texto.name()));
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
        categorias_ = categorias;
        normalizarCategorias();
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
            d.activo = activo_->isChecked();
        // Only a value the user changed is written: the stored one may be
        // finer than any text the field could show it as.
        const QString texto = horas_->text().trimmed();
        if (texto != horasMostradas_) {
            bool ok = false;
            const double h = QString(texto).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            d.minimoHoras = ok ? std::max(0.0, h) : 0.0;
        }
    }
    d.fotoUrl = fotoUrl_;
    if (categoriaId_ && !categoriaNombre_.isEmpty()) {
        d.categoriaIdPorEmpresa.insert(empresaId_, *categoriaId_);
        d.categoriaPorEmpresa.insert(empresaId_, categoriaNombre_);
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
    const QString categoriaNombre = categoriaId_ ? categoriaNombre_ : QString();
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
    const std::optional<QString> fotoNueva = fotoSeleccionada_;
    const std::optional<QString> fotoActual = fotoUrl_;
    try {
        const DatosTrabajador d = leerFormulario();
        if (esCreacion_) {
            const QString id =
                co_await service->crear(d, categoriaId_.value_or(QString()), categoriaNombre, pin_->text());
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
                categoriaId_.reset();
                categoriaNombre_.clear();
                categoria_->setCurrentIndex(0);
                fotoSeleccionada_.reset();
                fotoUrl_.reset();
                eliminarFoto_ = false;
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
            e.fotoUrl = eliminarFoto_ ? std::nullopt : fotoActual;
            if (fotoNueva) {
                const auto url = co_await _subirFoto(workerId, *fotoNueva);
                if (url && !url->isEmpty())
                    e.fotoUrl = *url;
                else
                    e.fotoUrl = fotoActual;  // the old photo stays when the upload fails
            } else if (eliminarFoto_) {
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
    QPointer<EditarTrabajadorScreen> self(this);
    HapticService::lightImpact();
    const QString lang = languageCode();
    ActionSheet::Options hoja;
    // Taking a photo is offered only where there is a camera; the sheet is
    // titled for the photo itself where there is none.
    if (!camaraDisponible())
        camaraDisponible() = camera_capture::hasCamera(this, lang);
    const bool camara = *camaraDisponible();
    if (camara)
        hoja.actions.append({AppTexts::tomarFoto(lang), QStringLiteral("camera"), AppIcon::camera});
    hoja.actions.append({AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), AppIcon::image});
    if (fotoSeleccionada_ || (fotoUrl_ && !fotoUrl_->isEmpty()))
        hoja.actions.append({AppTexts::eliminarFoto(lang), QStringLiteral("delete"), AppIcon::trash, true});
    hoja.cancel = AppTexts::cancelar(lang);
    hoja.accent = colorEmpresa_;
    refreshHeader();
    photoButton_->setAccessibleName(textoFoto(lang));
    hoja.title = camara ? AppTexts::tomarFoto(lang) : AppTexts::cambiarFoto(lang);
    const QVariant r = co_await ActionSheet::show(this, std::move(hoja));
    if (!self || !r.isValid())
        co_return;
    const QString choice = r.toString();
    if (choice == QLatin1String("delete")) {
        fotoSeleccionada_.reset();
        fotoUrl_.reset();
        eliminarFoto_ = true;
        refreshHeader();
        co_return;
    }
    const bool access = co_await MediaPermissionService::ensureImageAccess();
    if (!access || !self)
        co_return;
    std::optional<QString> path;
    if (choice == QLatin1String("camera")) {
        path = co_await tomarFotoConCamara();
    } else {
        const QString f = ImageFilePicker::pick(this, AppTexts::elegirGaleria(lang));
        if (!f.isEmpty())
            path = f;
    }
    if (!self || !path)
        co_return;
    setFotoSeleccionada(*path);
}

QCoro::Task<std::optional<QString>> EditarTrabajadorScreen::tomarFotoConCamara()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const QString lang = languageCode();
    CameraViewfinder* body = camera_capture::createViewfinder();
    auto* dialog =
        new AppDialog(AppTexts::tomarFoto(lang), QString(),
                      {{AppTexts::cancelar(lang), QVariant(), {}}, {AppTexts::tomarFoto(lang), true, colorEmpresa_}});
    dialog->setBody(body);
    const QVariant r = co_await navigator()->showDialog(dialog);
    if (!self || !r.toBool() || !body->isReadyForCapture())
        co_return std::nullopt;
    const QString path =
        QDir::temp().filePath(QStringLiteral("kalvento-foto-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    const QImage image = body->captureStill();
    body->stopCamera();
    if (image.isNull()
        || !image.scaledToWidth(std::min(400, image.width()), Qt::SmoothTransformation).save(path, "JPEG", 85))
        co_return std::nullopt;
    co_return path;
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
