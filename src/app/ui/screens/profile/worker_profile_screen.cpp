#include "screens/profile/worker_profile_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/theme_provider.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/clock/home_screen_args.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "services/auth_service.h"
#include "services/media_permission_service.h"
#include "services/storage_service.h"
#include "services/worker_profile_service.h"
#include "services/worker_login_service.h"
#include "screens/profile/empresa_selector_sheet.h"
#include "widgets/media/camera_capture.h"
#include "widgets/busy_overlay.h"
#include "widgets/snack_bar.h"
#include "session/auth_provider.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/error_line.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/toast_service.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"

#include <QCheckBox>
#include <algorithm>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kWorkerProfileGreen = QColor::fromRgba(0xFF22C55E);
const QColor kWorkerProfileRed = QColor::fromRgba(0xFFEF4444);

QLabel* text(QWidget* parent, int pt, bool bold)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

}  // namespace

WorkerProfileScreen::WorkerProfileScreen(Params params, QWidget* parent)
    : AppScreen(parent)
    , p_(std::move(params))
    , service_(std::make_shared<WorkerProfileService>())
    , cambio_(std::make_shared<CambioEmpresaService>())
    , empresaId_(p_.empresaId)
{
    setObjectName(QStringLiteral("WorkerProfileScreen"));
    if (p_.opcionesIntervalo.isEmpty())
        p_.opcionesIntervalo = {0, 1, 5, 30, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720};
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(false);
    // "Editar": the worker's own name and e-mail, where the editor exists.
    if (AppRoutes::has<EditarTrabajadorScreenArgs>()) {
        editar_ = new QPushButton(bar_);
        editar_->setFlat(true);
        editar_->setObjectName(QStringLiteral("editar"));
        editar_->setCursor(Qt::PointingHandCursor);
        editar_->hide();
        connect(editar_, &QPushButton::clicked, this, [this] { async::reportingFailures(editarPerfil()); });
        bar_->addActionWidget(editar_);
    }
    outer->addWidget(bar_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 8, 20, 24);
    col->setSpacing(14);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Header: avatar (tap: photo actions), company, name, category.
    auto* hero = new AppCard(page);
    cards_.append(hero);
    auto* hr = new QHBoxLayout();
    hero->contentLayout()->addLayout(hr);
    auto* avatarBox = new QVBoxLayout();
    avatar_ = new AppAvatar(88, hero);
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->installEventFilter(this);
    avatarBox->addWidget(avatar_, 0, Qt::AlignHCenter);
    auto* camera = new AppIconButton(AppIcon::edit, QString(), hero);
    camera->setObjectName(QStringLiteral("cambiarFoto"));
    connect(camera, &QAbstractButton::clicked, this, [this] { async::reportingFailures(cambiarFoto()); });
    avatarBox->addWidget(camera, 0, Qt::AlignHCenter);
    hr->addLayout(avatarBox);
    auto* who = new QVBoxLayout();
    empresaChip_ = text(hero, 9, true);
    nombre_ = text(hero, 22, true);
    nombre_->setObjectName(QStringLiteral("nombre"));
    categoria_ = text(hero, 11, false);
    activo_ = text(hero, 10, true);
    activo_->setObjectName(QStringLiteral("activo"));
    for (QWidget* w : {static_cast<QWidget*>(empresaChip_), static_cast<QWidget*>(nombre_),
                       static_cast<QWidget*>(categoria_), static_cast<QWidget*>(activo_)})
        who->addWidget(w);
    hr->addLayout(who, 1);
    col->addWidget(hero);

    // Settings.
    ajustesTitle_ = text(page, 13, true);
    col->addWidget(ajustesTitle_);
    auto* ajustes = new AppCard(page);
    cards_.append(ajustes);
    QVBoxLayout* al = ajustes->contentLayout();
    objetivo_ = new AppDropdown(QString(), ajustes);
    objetivo_->setObjectName(QStringLiteral("objetivo"));
    for (int h : opcionesObjetivo())
        objetivo_->addItem(QString(), h);
    connect(objetivo_, &AppDropdown::activated, this, [this](int) {
        const int v = objetivo_->currentValue().toInt();
        p_.objetivoMensual = v;
        if (p_.onObjetivoMensualChanged)
            p_.onObjetivoMensualChanged(v);
    });
    al->addWidget(objetivo_);
    intervalo_ = new AppDropdown(QString(), ajustes);
    intervalo_->setObjectName(QStringLiteral("intervalo"));
    for (int m : p_.opcionesIntervalo)
        intervalo_->addItem(QString(), m);
    connect(intervalo_, &AppDropdown::activated, this, [this](int) {
        const int v = intervalo_->currentValue().toInt();
        p_.notificacionIntervalo = v;
        if (p_.onNotificacionIntervaloChanged)
            p_.onNotificacionIntervaloChanged(v);
    });
    al->addWidget(intervalo_);
    bioRow_ = new QWidget(ajustes);
    auto* br = new QHBoxLayout(bioRow_);
    br->setContentsMargins(0, 0, 0, 0);
    auto* bcol = new QVBoxLayout();
    bioTitle_ = text(bioRow_, 11, true);
    bioState_ = text(bioRow_, 9, false);
    bcol->addWidget(bioTitle_);
    bcol->addWidget(bioState_);
    br->addLayout(bcol, 1);
    bioSwitch_ = new QCheckBox(bioRow_);
    bioSwitch_->setObjectName(QStringLiteral("biometria"));
    connect(bioSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        bioSwitch_->setChecked(biometriaActiva_);  // follows the stored state only
        async::reportingFailures(cambiarBiometria(on));
    });
    br->addWidget(bioSwitch_);
    bioRow_->hide();
    al->addWidget(bioRow_);
    languageTile_ = new LanguageSelectorTile(QColor(), QColor(), ajustes);
    al->addWidget(languageTile_);
    // The help screen, when it is there.
    if (AppRoutes::has<AyudaSoporteScreenArgs>()) {
        helpRow_ = row(ajustes, helpTitle_, helpSub_, [this] {
            async::reportingFailures([](QPointer<WorkerProfileScreen> s) -> QCoro::Task<> {
                if (s)
                    co_await AppRoutes::push(s, AyudaSoporteScreenArgs{});
            }(this));
        });
        helpRow_->setObjectName(QStringLiteral("ayuda"));
        al->addWidget(helpRow_);
    }
    col->addWidget(ajustes);

    // The company switch: only when another company can be reached.
    cambioHeader_ = text(page, 13, true);
    col->addWidget(cambioHeader_);
    auto* cambio = new AppCard(page);
    cards_.append(cambio);
    cambioCard_ = cambio;
    QWidget* cambioRow = row(cambio, cambioTitle_, cambioSub_, [this] { async::reportingFailures(mostrarSelectorEmpresas()); });
    cambioRow->setObjectName(QStringLiteral("cambiarEmpresa"));
    cambio->contentLayout()->addWidget(cambioRow);
    col->addWidget(cambio);
    cambioHeader_->hide();
    cambio->hide();

    // Appearance.
    aparienciaTitle_ = text(page, 13, true);
    col->addWidget(aparienciaTitle_);
    auto* apariencia = new AppCard(page);
    cards_.append(apariencia);
    skinTile_ = new SkinSelectorTile(QColor(), QColor(), palette(), apariencia);
    apariencia->contentLayout()->addWidget(skinTile_);
    auto* themes = new QHBoxLayout();
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        auto* b = new QPushButton(apariencia);
        b->setFlat(true);
        b->setCheckable(true);
        b->setProperty("tema", true);
        b->setMinimumHeight(40);
        b->setObjectName(QStringLiteral("tema_") + ThemeProvider::storedName(mode));
        connect(b, &QPushButton::clicked, this, [mode] {
            HapticService::lightImpact();
            async::reportingFailures(AppearanceScope::current().theme().setThemeMode(mode));
        });
        themes->addWidget(b, 1);
        themeButtons_.append(b);
    }
    apariencia->contentLayout()->addLayout(themes);
    connect(&AppearanceScope::current().theme(), &ThemeProvider::changed, this, &WorkerProfileScreen::refresh);
    col->addWidget(apariencia);

    // Linking Google to the signed-in account, where Google sign-in is set
    // up and there is an account to link.
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (platform::SignInMethods::fromDeployment().google && accounts && accounts->currentUser()) {
        auto* link = new GoogleAccountLinkTile(QMargins(), page);
        link->setObjectName(QStringLiteral("googleLink"));
        col->addWidget(link);
    }

    // Security: the PIN change.
    seguridadTitle_ = text(page, 13, true);
    col->addWidget(seguridadTitle_);
    auto* seguridad = new AppCard(page);
    cards_.append(seguridad);
    QVBoxLayout* sl = seguridad->contentLayout();
    cambiarPinTitle_ = text(seguridad, 12, true);
    sl->addWidget(cambiarPinTitle_);
    const char* names[3] = {"pinActual", "pinNuevo", "pinConfirm"};
    for (int i = 0; i < 3; ++i) {
        pinLabels_[i] = text(seguridad, 9, true);
        pinFields_[i] = new QLineEdit(seguridad);
        pinFields_[i]->setObjectName(QString::fromLatin1(names[i]));
        pinFields_[i]->setEchoMode(QLineEdit::Password);
        pinFields_[i]->setMaxLength(6);
        pinFields_[i]->setPlaceholderText(QStringLiteral("• • • •"));
        pinFields_[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        pinLabels_[i]->setBuddy(pinFields_[i]);
        connect(pinFields_[i], &QLineEdit::textChanged, this, [this] {
            pinError_->clearError();
            refresh();
        });
        sl->addWidget(pinLabels_[i]);
        sl->addWidget(pinFields_[i]);
    }
    connect(pinFields_[0], &QLineEdit::returnPressed, pinFields_[1], qOverload<>(&QWidget::setFocus));
    connect(pinFields_[1], &QLineEdit::returnPressed, pinFields_[2], qOverload<>(&QWidget::setFocus));
    pinError_ = new ErrorLine(seguridad);
    QFont errorFont = pinError_->font();
    errorFont.setPointSize(10);
    pinError_->setFont(errorFont);
    pinError_->setObjectName(QStringLiteral("pinError"));
    sl->addWidget(pinError_);
    actualizar_ = new QPushButton(seguridad);
    actualizar_->setObjectName(QStringLiteral("actualizarPin"));
    actualizar_->setMinimumHeight(48);
    connect(actualizar_, &QPushButton::clicked, this, [this] { async::reportingFailures(cambiarPin()); });
    sl->addWidget(actualizar_);
    col->addWidget(seguridad);

    logout_ = new QPushButton(page);
    logout_->setFlat(true);
    logout_->setObjectName(QStringLiteral("cerrarSesion"));
    connect(logout_, &QPushButton::clicked, this, [this] { async::reportingFailures(cerrarSesion()); });
    col->addWidget(logout_);
    col->addStretch(1);

    pedirPin = [this] { return mostrarDialogPin(); };
    elegirEmpresa = [this](QList<CambioEmpresaService::Destino> lista) { return mostrarSheetEmpresas(std::move(lista)); };
    elegirCategoria = [this](QString destino, QList<CambioEmpresaService::CategoriaDestino> lista) {
        return mostrarSheetCategoria(std::move(destino), std::move(lista));
    };
    retranslate();
    applyTheme();
    async::reportingFailures(cargarDatos());
}

WorkerProfileScreen::~WorkerProfileScreen() = default;

QWidget* WorkerProfileScreen::row(QWidget* parent, QLabel*& title, QLabel*& subtitle,
                                  const std::function<void()>& action)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    auto* l = new QHBoxLayout(b);
    l->setContentsMargins(0, 6, 0, 6);
    auto* c = new QVBoxLayout();
    title = text(b, 11, true);
    subtitle = text(b, 9, false);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->addWidget(title);
    c->addWidget(subtitle);
    l->addLayout(c, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 16, QColor(0x8E, 0x8E, 0x93), b);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(chevron);
    b->setMinimumHeight(52);
    connect(b, &QPushButton::clicked, this, action);
    return b;
}

QList<int> WorkerProfileScreen::opcionesObjetivo()
{
    QList<int> out;
    for (int h = 20; h <= 360; h += 20)
        out.append(h);
    return out;
}

QString WorkerProfileScreen::iniciales(const QString& name)
{
    const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() >= 2)
        return (words[0].left(1) + words[1].left(1)).toUpper();
    return words[0].left(1).toUpper();
}

void WorkerProfileScreen::setValores(int objetivoMensual, int notificacionIntervalo)
{
    p_.objetivoMensual = objetivoMensual;
    p_.notificacionIntervalo = notificacionIntervalo;
    refresh();
}

QStringList WorkerProfileScreen::empresas() const
{
    return WorkerProfileService::empresasDelTrabajador(empresaId_,
                                                       trabajador_ ? trabajador_->empresasAsignadas : QStringList());
}

QCoro::Task<> WorkerProfileScreen::cargarDatos()
{
    QPointer<WorkerProfileScreen> self(this);
    const QString workerId = p_.workerId;
    qCInfo(lcWorkerProfile).noquote() << "Buscando trabajador con ID:" << workerId;
    qCInfo(lcWorkerProfile).noquote() << "empresaId actual:" << empresaId_.value_or(QString());
    // The service reads only what the acting identity may read.
    auto service = service_;
    auto cambio = cambio_;
    try {
        const std::optional<QString> knownUid =
            trabajador_ && !trabajador_->uid.trimmed().isEmpty() ? std::optional(trabajador_->uid) : std::nullopt;
        WorkerProfileService::Perfil perfil = co_await service->cargarPerfil(empresaId_, workerId, knownUid);
        if (!self)
            co_return;
        if (perfil.trabajador) {
            trabajador_ = perfil.trabajador;
            fotoUrl_ = trabajador_->fotoUrl;
            empresaId_ = perfil.empresaId;
        }
        if (perfil.empresa)
            empresa_ = perfil.empresa;
        QList<CambioEmpresaService::Destino> destinos;
        if (trabajador_ && empresaId_ && !empresaId_->isEmpty())
            destinos = co_await cambio->empresasAlcanzables(*empresaId_, trabajador_->id);
        if (!self)
            co_return;
        destinos_ = destinos;
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error cargando datos" << e.what();
    }
    if (!self)
        co_return;
    bool disponible = false;
    bool activa = false;
    try {
        AuthService authService;
        const auto methods = co_await authService.checkAvailableMethods();
        disponible = methods.value(QStringLiteral("hasBiometrics"));
        if (disponible) {
            if (auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>())
                activa = prefs->getBool(AuthService::biometriaKey(workerId)).value_or(false);
        }
    } catch (const std::exception&) {
        disponible = activa = false;
    }
    if (!self)
        co_return;
    biometriaDisponible_ = disponible;
    biometriaActiva_ = activa;
    ++cargas_;
    refresh();
}

QCoro::Task<std::optional<QString>> WorkerProfileScreen::mostrarDialogPin()
{
    QPointer<WorkerProfileScreen> self(this);
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    const QString lang = languageCode();
    const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                           {AppTexts::verificar(lang), true, palette().accent}};
    auto* dialog = new AppDialog(AppTexts::verificarIdentidad(lang), AppTexts::verificaIdentidadConPin(lang), actions);
    auto* edit = new QLineEdit();
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(6);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setPlaceholderText(AppTexts::pinDeAcceso(lang));
    auto typed = std::make_shared<QString>();
    connect(edit, &QLineEdit::textChanged, edit, [typed](const QString& t) { *typed = t; });
    dialog->setBody(edit);
    DialogOptions options;
    options.dismissible = false;
    const QVariant r = co_await nav->showDialog(dialog, options);
    if (!self || !r.isValid() || !r.toBool())
        co_return std::nullopt;
    co_return typed->trimmed();
}

QCoro::Task<> WorkerProfileScreen::cambiarBiometria(bool activar)
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    if (!activar) {
        AuthService authService;
        co_await authService.setBiometriaActiva(p_.workerId, false);
        if (!self)
            co_return;
        biometriaActiva_ = false;
        HapticService::mediumImpact();
        refresh();
        co_return;
    }
    const std::optional<QString> pin = co_await pedirPin();
    if (!self || !pin || pin->isEmpty())
        co_return;
    // Every PIN check goes through the attempt counter, which also reads the
    // stored "pin" itself: the screen never compares PINs.
    PinAttemptService::Result check;
    if (empresaId_ && !empresaId_->isEmpty())
        check = co_await service->verificarPin(*empresaId_, p_.workerId, *pin);
    if (!self)
        co_return;
    if (check.outcome != PinAttemptService::Outcome::Accepted) {
        const QString msg = check.outcome == PinAttemptService::Outcome::Rejected
                                ? AppTexts::pinIncorrecto(lang)
                                : WorkerLoginService::kDemasiadosIntentos;
        ToastService::show(this, AppTexts::error(lang), msg, kWorkerProfileRed);
        co_return;
    }
    try {
        AuthService auth;
        QString reason = AppTexts::activarBiometriaRazon(lang);
        const QString workerId = p_.workerId;
        const bool confirmed = co_await auth.authenticateWithBiometrics(std::move(reason));
        if (!confirmed)
            co_return;
        co_await auth.setBiometriaActiva(workerId, true);
        if (!self)
            co_return;
        biometriaActiva_ = true;
        refresh();
        HapticService::mediumImpact();
        ToastService::show(this, AppTexts::biometriaActivada(lang), AppTexts::activado(lang), kWorkerProfileGreen);
    } catch (const std::exception& e) {
        if (self)
            ToastService::show(self, AppTexts::error(lang), QString::fromUtf8(e.what()), kWorkerProfileRed);
    }
}

QCoro::Task<> WorkerProfileScreen::cambiarPin()
{
    if (guardandoPin_)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    const QString actual = pinFields_[0]->text();
    const QString nuevo = pinFields_[1]->text();
    const QString confirm = pinFields_[2]->text();
    // The line keeps the kind of failure, so a language change rewords it.
    const auto fail = [this](LocalizedText msg) {
        guardandoPin_ = false;
        pinError_->setError(std::move(msg));
        refresh();
    };
    if (nuevo.size() < 4) {
        fail(&AppTexts::pinMinimoError);
        co_return;
    }
    if (nuevo != confirm) {
        fail(&AppTexts::pinsNoCoinciden);
        co_return;
    }
    if (!trabajador_ || !empresaId_ || empresaId_->isEmpty()) {
        fail(&AppTexts::pinActualIncorrecto);
        co_return;
    }
    guardandoPin_ = true;
    refresh();
    WorkerProfileService::ResultadoCambioPin r;
    try {
        r = co_await service->cambiarPin(*empresaId_, empresas(), p_.workerId, actual, nuevo);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error cambiando PIN" << e.what();
        if (self)
            fail(&AppTexts::sesionNoDisponibleTitulo);
        co_return;
    }
    if (!self)
        co_return;
    switch (r.estado) {
    case WorkerProfileService::CambioPin::pinActualIncorrecto:
        fail(&AppTexts::pinActualIncorrecto);
        co_return;
    case WorkerProfileService::CambioPin::esperar:
    case WorkerProfileService::CambioPin::bloqueado:
        fail([](const QString&) { return WorkerLoginService::kDemasiadosIntentos; });
        co_return;
    case WorkerProfileService::CambioPin::noEncontrado:
        fail(&AppTexts::sesionNoDisponibleTitulo);
        co_return;
    case WorkerProfileService::CambioPin::cambiado:
        break;
    }
    for (QLineEdit* f : pinFields_)
        f->clear();
    guardandoPin_ = false;
    refresh();
    const QList<AppDialog::Action> ok{{AppTexts::ok(lang), true, palette().accent}};
    co_await AppDialog::show(this, AppTexts::pinActualizado(lang), AppTexts::pinCambiadoReautenticar(lang), ok);
    if (!self)
        co_return;
    // The worker signs in again with the new PIN.
    const QString empresa = empresaId_.value_or(p_.empresaId.value_or(QString()));
    const QString nombre = empresa_ ? empresa_->nombre : QString();
    co_await AuthProvider::limpiarSesionTrabajador(true);
    if (!self)
        co_return;
    if (const std::optional<EmpresaId> id = EmpresaId::from(empresa.trimmed()))
        AppRoutes::replaceAll(
            self,
            WorkerLoginScreenArgs{.empresaId = *id,
                                  .empresaNombre = nombre.trimmed().isEmpty() ? AppTexts::sinEmpresa(lang) : nombre,
                                  .fromWorkspace = false});
    else
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

void WorkerProfileScreen::snackError(const QString& message)
{
    SnackBarService::show(this, message, kWorkerProfileRed, std::chrono::milliseconds(4000), true);
}

void WorkerProfileScreen::setOcupado(bool ocupado)
{
    cargando_ = ocupado;
    BusyOverlay::of(this)->setBusy(ocupado);
}

QCoro::Task<std::optional<QString>> WorkerProfileScreen::mostrarSheetEmpresas(QList<CambioEmpresaService::Destino> lista)
{
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    QPointer<WorkerProfileScreen> self(this);
    const QVariant r = co_await nav->showBottomSheet(new EmpresaSelectorSheet(lista, empresaId_.value_or(QString())));
    if (!self || !r.isValid())
        co_return std::nullopt;
    co_return r.toString();
}

QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>> WorkerProfileScreen::mostrarSheetCategoria(
    QString destino, QList<CambioEmpresaService::CategoriaDestino> lista)
{
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    QPointer<WorkerProfileScreen> self(this);
    auto cambio = cambio_;
    const bool puedeCrear = co_await cambio->puedeCrearCategorias(destino);
    if (!self)
        co_return std::nullopt;
    const QString origen = trabajador_ ? trabajador_->categoria : QString();
    auto* sheet = new CategoriaDestinoSheet(lista, origen, puedeCrear);
    QPointer<CategoriaDestinoSheet> guard(sheet);
    auto listaActual = std::make_shared<QList<CambioEmpresaService::CategoriaDestino>>(lista);
    connect(sheet, &CategoriaDestinoSheet::crearPedido, sheet, [self, guard, cambio, destino, origen, listaActual] {
        async::reportingFailures([](QPointer<WorkerProfileScreen> self, QPointer<CategoriaDestinoSheet> guard,
                                    std::shared_ptr<CambioEmpresaService> cambio, QString destino, QString origen,
                                    std::shared_ptr<QList<CambioEmpresaService::CategoriaDestino>> listaActual)
                                     -> QCoro::Task<> {
            if (!self)
                co_return;
            const QString lang = self->languageCode();
            const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                                   {AppTexts::crear(lang), true, QColor::fromRgba(0xFF6D39D9)}};
            auto* dialog = new AppDialog(AppTexts::crearCategoriaEmpresaDestino(lang), QString(), actions);
            auto* edit = new QLineEdit();
            edit->setObjectName(QStringLiteral("nombreCategoria"));
            edit->setPlaceholderText(AppTexts::nombreCategoria(lang));
            edit->setText(origen.trimmed());
            auto typed = std::make_shared<QString>(origen.trimmed());
            connect(edit, &QLineEdit::textChanged, edit, [typed](const QString& t) { *typed = t; });
            dialog->setBody(edit);
            Navigator* nav = self->navigator();
            if (!nav)
                co_return;
            const QVariant r = co_await nav->showDialog(dialog);
            if (!self || !r.isValid() || !r.toBool() || typed->trimmed().isEmpty())
                co_return;
            try {
                const auto nueva = co_await cambio->crearCategoriaDestino(destino, *typed);
                if (!nueva)
                    co_return;
                QList<CambioEmpresaService::CategoriaDestino> lista = *listaActual;
                if (!lista.contains(*nueva))
                    lista.append(*nueva);
                *listaActual = lista;
                if (guard)
                    guard->setCategorias(lista, nueva->id);
            } catch (const std::exception& e) {
                if (self)
                    self->snackError(QString::fromUtf8(e.what()));
            }
        }(self, guard, cambio, destino, origen, listaActual));
    });
    BottomSheetOptions options;
    options.maxHeightFactor = 1.0;
    options.barrierColor = QColor(0, 0, 0, 138);
    const QVariant r = co_await nav->showBottomSheet(sheet, options);
    if (!self || !r.isValid())
        co_return std::nullopt;
    for (const auto& c : *listaActual)
        if (c.id == r.toString())
            co_return c;
    co_return std::nullopt;
}

QCoro::Task<> WorkerProfileScreen::mostrarSelectorEmpresas()
{
    if (cargando_)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    HapticService::lightImpact();
    // Listed afresh: whatever changed since the load (a new company, a lost
    // right) counts.
    QList<CambioEmpresaService::Destino> lista;
    if (trabajador_ && empresaId_ && !empresaId_->isEmpty()) {
        auto cambio = cambio_;
        try {
            lista = co_await cambio->empresasAlcanzables(*empresaId_, trabajador_->id);
        } catch (const std::exception& e) {
            qCWarning(lcWorkerProfile).noquote() << "Error en _getEmpresasTrabajador" << e.what();
        }
        if (!self)
            co_return;
    }
    destinos_ = lista;
    refresh();
    if (lista.isEmpty()) {
        snackError(AppTexts::noMasEmpresasAsignadas(lang));
        co_return;
    }
    const std::optional<QString> elegida = co_await elegirEmpresa(lista);
    if (!self || !elegida || *elegida == empresaId_.value_or(QString()))
        co_return;
    for (const auto& d : lista)
        if (d.empresa.id == *elegida)
            co_await cambiarEmpresa(d);
}

QCoro::Task<> WorkerProfileScreen::cambiarEmpresa(CambioEmpresaService::Destino destino)
{
    if (cargando_ || !empresaId_ || empresaId_->isEmpty())
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    if (!trabajador_) {
        snackError(AppTexts::errorAlCambiarEmpresa(lang, AppTexts::sesionNoDisponibleTitulo(lang)));
        co_return;
    }
    const QString origen = *empresaId_;
    const QString target = destino.empresa.id;
    const QString trabajadorId = trabajador_->id;
    const QString categoriaOrigen = trabajador_->categoria;
    auto cambio = cambio_;
    // The target enters from the list of reachable companies.
    const std::optional<EmpresaId> destinoId = EmpresaId::from(target);
    setOcupado(true);
    try {
        if (!destinoId)
            throw AppException(QStringLiteral("Empresa no encontrada"), QStringLiteral("not-found"));
        std::optional<CambioEmpresaService::CategoriaDestino> categoria;
        if (destino.alcance == CambioEmpresaService::Alcance::crear) {
            const auto lista = co_await cambio->categoriasDestino(origen, target, trabajadorId);
            if (!self)
                co_return;
            categoria = CambioEmpresaService::buscarCategoriaPorNombre(lista, categoriaOrigen);
            if (!categoria) {
                categoria = co_await elegirCategoria(target, lista);
                if (!self)
                    co_return;
                if (!categoria) {
                    setOcupado(false);
                    co_return;
                }
            }
        }
        co_await cambio->asegurarTrabajadorEnDestino(origen, target, trabajadorId, categoria);
        // The session follows the worker to the target company.
        auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
        const bool recordar = prefs && prefs->getBool(QStringLiteral("worker_recordar")).value_or(false);
        if (recordar) {
            prefs->setString(QStringLiteral("ultimaEmpresaId"), target);
            prefs->setString(QStringLiteral("ultimoWorkerId"), p_.workerId);
            prefs->setString(QStringLiteral("ultimoWorkerName"), p_.workerName);
            prefs->setBool(QStringLiteral("sesionIniciada"), true);
        }
        AuthProvider::GuardarSesionArgs args;
        args.workerId = p_.workerId;
        args.workerName = p_.workerName;
        args.empresaId = target;
        args.persistir = recordar;
        co_await AuthProvider::guardarSesion(args);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error cambiando de empresa" << e.what();
        if (self) {
            setOcupado(false);
            snackError(AppTexts::errorAlCambiarEmpresa(lang, AppTexts::errorText(e)));
        }
        co_return;
    }
    if (!self)
        co_return;
    AppRoutes::replaceAll(
        self,
        HomeScreenArgs{.workerId = WorkerDocId(p_.workerId), .workerName = p_.workerName, .empresaId = destinoId});
}

QCoro::Task<> WorkerProfileScreen::editarPerfil()
{
    if (!editar_ || !empresaId_ || empresaId_->isEmpty() || !trabajador_)
        co_return;
    const std::optional<EmpresaId> empresa = EmpresaId::from(*empresaId_);
    if (!empresa)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{
        .empresaId = *empresa, .trabajador = trabajador_, .esCreacion = false, .desdePerfilTrabajador = true};
    const QVariant r = co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    // The home shows the worker's name too: it reloads whatever the answer.
    if (p_.onPerfilEditado)
        p_.onPerfilEditado();
    if (self && r.isValid() && r.toBool())
        co_await cargarDatos();
}

void WorkerProfileScreen::toastSesionCaida()
{
    const QString lang = languageCode();
    ToastService::show(this, AppTexts::sesionNoDisponibleTitulo(lang), AppTexts::sesionReabrirAppOLoGin(lang), kWorkerProfileRed,
                       ToastService::defaultDuration, AppIcon::lockOff);
}

QCoro::Task<> WorkerProfileScreen::cambiarFoto()
{
    QPointer<WorkerProfileScreen> self(this);
    HapticService::lightImpact();
    const QString lang = languageCode();
    QList<AppDialog::Action> actions;
    // The camera only where the system has one.
    if (camera_capture::hasCamera(this, lang))
        actions.append({AppTexts::tomarFoto(lang), QStringLiteral("camera"), QColor()});
    actions.append({AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), QColor()});
    if (fotoUrl_ && !fotoUrl_->isEmpty())
        actions.append({AppTexts::eliminarFoto(lang), QStringLiteral("delete"), kWorkerProfileRed});
    actions.append({AppTexts::cancelar(lang), QStringLiteral("cancel"), QColor()});
    const QVariant r = co_await AppDialog::show(this, AppTexts::fotoDePerfil(lang), QString(), actions);
    if (!self || !r.isValid())
        co_return;
    const QString choice = r.toString();
    if (choice == QLatin1String("delete")) {
        co_await eliminarFoto();
        co_return;
    }
    if (choice != QLatin1String("gallery") && choice != QLatin1String("camera"))
        co_return;
    const bool access = co_await MediaPermissionService::ensureImageAccess();
    if (!access || !self)
        co_return;
    if (choice == QLatin1String("camera")) {
        // One still from the default camera into a private folder.
        auto dir = std::make_shared<QTemporaryDir>();
        const QString file = co_await tomarFotoConCamara(dir->filePath(QStringLiteral("camara.jpg")));
        if (self && !file.isEmpty())
            co_await subirFoto(file);
        co_return;
    }
    const QString file = QFileDialog::getOpenFileName(self, AppTexts::fotoDePerfil(lang), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
    if (!self || file.isEmpty())
        co_return;
    co_await subirFoto(file);
}

QCoro::Task<QString> WorkerProfileScreen::tomarFotoConCamara(QString path)
{
    return camera_capture::captureToFile(std::move(path));
}

QCoro::Task<> WorkerProfileScreen::subirFoto(QString file)
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    if (!empresaId_ || empresaId_->isEmpty())
        co_return;
    try {
        const std::optional<QString> url = co_await StorageService::subirFotoTrabajador(*empresaId_, p_.workerId, file);
        if (!self)
            co_return;
        if (!url) {
            toastSesionCaida();
            co_return;
        }
        const QStringList list = empresas();
        co_await service->sincronizarFoto(list, p_.workerId, url);
        if (!self)
            co_return;
        fotoUrl_ = url;
        if (trabajador_) {
            trabajador_->fotoUrl = url;
            trabajador_->empresasAsignadas = list;
        }
        refresh();
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error subiendo foto de trabajador" << e.what();
        if (self)
            toastSesionCaida();
    }
}

QCoro::Task<> WorkerProfileScreen::eliminarFoto()
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    if (!empresaId_ || empresaId_->isEmpty())
        co_return;
    const QStringList list = empresas();
    bool ok = false;
    try {
        ok = co_await service->eliminarFoto(*empresaId_, list, p_.workerId);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error eliminando foto" << e.what();
    }
    if (!self || !ok)
        co_return;
    fotoUrl_.reset();
    if (trabajador_) {
        trabajador_->fotoUrl.reset();
        trabajador_->empresasAsignadas = list;
    }
    refresh();
}

QCoro::Task<> WorkerProfileScreen::cerrarSesion()
{
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    // A session this device could not forget stays open, and says so.
    QString fallo;
    try {
        co_await AuthProvider::cerrarSesion();
    } catch (const std::exception& e) {
        fallo = AppTexts::errorText(e);
    }
    if (!fallo.isEmpty()) {
        if (self)
            ToastService::show(self, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), kWorkerProfileRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (auto* accounts = platform::ServiceLocator::find<platform::AccountService>())
        co_await accounts->signOut();
    if (auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>()) {
        for (const char* key : {"ultimoWorkerId", "ultimoWorkerName", "sesionIniciada"})
            prefs->remove(QString::fromLatin1(key));
    }
    if (self)
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

bool WorkerProfileScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == avatar_ && event->type() == QEvent::MouseButtonRelease)
        async::reportingFailures(cambiarFoto());
    return AppScreen::eventFilter(watched, event);
}

void WorkerProfileScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::perfilYAjustes(lang));
    if (auto* camera = findChild<AppIconButton*>(QStringLiteral("cambiarFoto")))
        camera->setLabel(AppTexts::cambiarFoto(lang));
    if (editar_)
        editar_->setText(AppTexts::editar(lang));
    ajustesTitle_->setText(AppTexts::ajustesMayus(lang));
    cambioHeader_->setText(AppTexts::cambiarEmpresa(lang));
    cambioTitle_->setText(AppTexts::cambiarEmpresa(lang));
    objetivo_->setLabel(AppTexts::objetivoMensual(lang));
    const QList<int> objetivos = opcionesObjetivo();
    for (int i = 0; i < objetivos.size(); ++i)
        objetivo_->comboBox()->setItemText(i, QStringLiteral("%1 %2").arg(objetivos[i]).arg(AppTexts::horasMes(lang)));
    intervalo_->setLabel(AppTexts::recordatorio(lang));
    for (int i = 0; i < p_.opcionesIntervalo.size(); ++i) {
        const int m = p_.opcionesIntervalo[i];
        const QString f = p_.formatearIntervalo ? p_.formatearIntervalo(m) : QString::number(m);
        intervalo_->comboBox()->setItemText(i, m == 0 ? AppTexts::nunca(lang) : AppTexts::cada(lang) + QLatin1Char(' ') + f);
    }
    bioTitle_->setText(AppTexts::huellaDactilar(lang));
    if (helpRow_) {
        helpTitle_->setText(AppTexts::ayudaSoporte(lang));
        helpSub_->setText(AppTexts::guiaUso(lang));
    }
    aparienciaTitle_->setText(AppTexts::apariencia(lang));
    themeButtons_[0]->setText(AppTexts::modoClaroTexto(lang));
    themeButtons_[1]->setText(AppTexts::modoOscuroTexto(lang));
    themeButtons_[2]->setText(AppTexts::modoAuto(lang));
    seguridadTitle_->setText(AppTexts::seguridad(lang));
    cambiarPinTitle_->setText(AppTexts::cambiarPINAcceso(lang));
    pinLabels_[0]->setText(AppTexts::pinActual(lang));
    pinLabels_[1]->setText(AppTexts::nuevoPIN(lang));
    pinLabels_[2]->setText(AppTexts::confirmarNuevoPIN(lang));
    actualizar_->setText(AppTexts::actualizarPIN(lang));
    logout_->setText(AppTexts::cerrarSesion(lang));
    activo_->setText(AppTexts::activo(lang));
    refresh();
}

void WorkerProfileScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const QColor secondary = isDark() ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    setStyleSheet(QStringLiteral("QWidget#page,WorkerProfileScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;}"
                                 "QPushButton#cerrarSesion{color:#EF4444;font-weight:bold;text-align:left;}"
                                 "QPushButton#editar{color:%5;font-weight:600;padding:6px 10px;}"
                                 "QPushButton[tema=\"true\"]{color:%3;border:1px solid %4;border-radius:12px;}"
                                 "QPushButton[tema=\"true\"]:checked{color:%5;border:1.5px solid %5;"
                                 "background:%6;font-weight:bold;}")
                      .arg(p.background.name(QColor::HexArgb), p.textPrimary.name(QColor::HexArgb),
                           secondary.name(QColor::HexArgb), p.border.name(QColor::HexArgb),
                           p.accent.name(QColor::HexArgb), p.accentSoft.name(QColor::HexArgb)));
    languageTile_->setTextColors(p.textPrimary, secondary);
    skinTile_->setColors(p.textPrimary, secondary, p);
    for (QWidget* c : cards_)
        static_cast<AppCard*>(c)->setFill(p.surface);
    pinError_->setStyleSheet(QStringLiteral("color:#EF4444;"));
    activo_->setStyleSheet(QStringLiteral("color:#22C55E;"));
    refresh();
}

void WorkerProfileScreen::refresh()
{
    const QString lang = languageCode();
    const QString nombre = trabajador_ && !trabajador_->nombre.isEmpty() ? trabajador_->nombre : p_.workerName;
    nombre_->setText(nombre);
    categoria_->setText(trabajador_ ? trabajador_->categoria : QString());
    categoria_->setVisible(!categoria_->text().isEmpty());
    empresaChip_->setText(empresa_ && !empresa_->nombre.isEmpty() ? empresa_->nombre : AppTexts::sinEmpresa(lang));
    cambioSub_->setText(empresa_ && !empresa_->nombre.isEmpty() ? empresa_->nombre : AppTexts::sinEmpresa(lang));
    // The switch shows only when it leads somewhere, the editor only with a
    // worker and a company to edit him in.
    const bool otra = std::any_of(destinos_.begin(), destinos_.end(), [](const CambioEmpresaService::Destino& d) {
        return d.alcance != CambioEmpresaService::Alcance::actual;
    });
    cambioHeader_->setVisible(otra);
    cambioCard_->setVisible(otra);
    if (editar_)
        editar_->setVisible(trabajador_.has_value() && empresaId_ && !empresaId_->isEmpty());
    avatar_->setName(iniciales(nombre));
    if (fotoUrl_ && !fotoUrl_->isEmpty())
        avatar_->setImageUrl(QUrl(*fotoUrl_));
    else
        avatar_->clearImage();
    if (!objetivo_->setCurrentValue(p_.objetivoMensual))
        objetivo_->setCurrentIndex(-1);
    if (!intervalo_->setCurrentValue(p_.notificacionIntervalo))
        intervalo_->setCurrentIndex(-1);
    bioRow_->setVisible(biometriaDisponible_);
    bioSwitch_->setChecked(biometriaActiva_);
    bioState_->setText(biometriaActiva_ ? AppTexts::activado(lang) : AppTexts::desactivado(lang));
    const ThemeMode mode = AppearanceScope::current().theme().themeMode();
    const ThemeMode modes[3] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};
    for (int i = 0; i < 3; ++i)
        themeButtons_[i]->setChecked(modes[i] == mode);
    bool llenos = true;
    for (QLineEdit* f : pinFields_)
        llenos = llenos && !f->text().isEmpty();
    actualizar_->setEnabled(llenos && !guardandoPin_);
}
