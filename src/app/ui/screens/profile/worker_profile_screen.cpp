#include "screens/profile/worker_profile_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/theme_provider.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/clock/home_screen_args.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "screens/profile/empresa_selector_sheet.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "services/auth_service.h"
#include "services/media_permission_service.h"
#include "services/storage_service.h"
#include "services/worker_login_service.h"
#include "services/worker_profile_service.h"
#include "session/auth_provider.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/error_line.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/media/camera_capture.h"
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"
#include "utils/name_text.h"
#include "theme/app_theme.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <utility>

namespace {

const QColor kWorkerProfileGreen = QColor::fromRgba(0xFF22C55E);
const QColor kWorkerProfileRed = QColor::fromRgba(0xFFEF4444);
const QColor kWorkerProfileViolet = QColor::fromRgba(0xFF6D39D9);

QLabel* text(QWidget* parent, qreal pt, bool bold)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// A theme button: its glyph and label centred side by side, laid out in
// reading order (a button's own icon and text would be placed by the
// style, which parts them in right to left).
class ProfileThemeButton : public QPushButton {
public:
    ProfileThemeButton(AppIcon icon, QWidget* parent) : QPushButton(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(6);
        row->addStretch(1);
        glyph_ = new AppIconView(icon, 18, QColor(), this);
        glyph_->setFixedSize(18, 18);
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        for (QWidget* w : {static_cast<QWidget*>(glyph_), static_cast<QWidget*>(label_)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(glyph_);
        row->addWidget(label_);
        row->addStretch(1);
    }
    void setLabel(const QString& text)
    {
        label_->setText(text);
        setAccessibleName(text);
    }
    QString label() const
    {
        return label_->text();
    }
    void setInk(const QColor& ink, bool bold)
    {
        glyph_->setColor(ink);
        label_->setStyleSheet(QStringLiteral("color:%1;background:transparent;font-weight:%2;")
                                  .arg(ink.name(QColor::HexArgb), bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    }
    QSize sizeHint() const override
    {
        return layout()->sizeHint().expandedTo(QSize(0, 40));
    }
    QSize minimumSizeHint() const override
    {
        return layout()->minimumSize().expandedTo(QSize(0, 40));
    }

private:
    AppIconView* glyph_;
    QLabel* label_;
};

QColor profileMix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

QColor profileAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

QString profileCss(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The header card of the default skin: the brand gradient with two faint
// circles in its far corner.
class ProfileHeroCard final : public AppCard {
public:
    explicit ProfileHeroCard(QWidget* parent) : AppCard(parent) {}
    void setCircles(bool on)
    {
        circles_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        AppCard::paintEvent(event);
        if (!circles_)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(bodyRect(), radius(), radius());
        p.setClipPath(clip);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 20));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF b = bodyRect();
        const qreal x = rtl ? b.left() : b.right();
        p.drawEllipse(QPointF(x, b.top()), b.height() * 0.55, b.height() * 0.55);
        p.drawEllipse(QPointF(rtl ? b.left() + b.width() * 0.22 : b.right() - b.width() * 0.22, b.bottom()),
                      b.height() * 0.32, b.height() * 0.32);
    }

private:
    bool circles_ = false;
};

}  // namespace

WorkerProfileScreen::WorkerProfileScreen(Params params, QWidget* parent)
    : AppScreen(parent),
      p_(std::move(params)),
      service_(std::make_shared<WorkerProfileService>()),
      cambio_(std::make_shared<CambioEmpresaService>()),
      cargando_(true),
      empresaId_(p_.empresaId)
{
    setObjectName(QStringLiteral("WorkerProfileScreen"));
    if (p_.opcionesIntervalo.isEmpty())
        p_.opcionesIntervalo = {0, 1, 5, 30, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720};
    // Until the first load ends, and during a company switch, the whole
    // page is a spinner.
    stack_ = new QStackedLayout(this);
    auto* spinnerPage = new QWidget(this);
    auto* sp = new QVBoxLayout(spinnerPage);
    pageSpinner_ = new ProgressSpinner(spinnerPage, palette().accentStrong, 36, 3);
    pageSpinner_->setObjectName(QStringLiteral("pageSpinner"));
    sp->addWidget(pageSpinner_, 0, Qt::AlignCenter);
    stack_->addWidget(spinnerPage);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    stack_->addWidget(content);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), content);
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
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 8, 20, 24);
    col->setSpacing(14);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Header: avatar with its camera badge (a tap: photo actions), company,
    // name, category and the active state, in the form of the skin.
    hero_ = new ProfileHeroCard(page);
    hero_->setObjectName(QStringLiteral("heroCard"));
    hero_->setRadius(24);
    avatarBox_ = new QWidget(hero_);
    avatar_ = new AppAvatar(92, avatarBox_);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->installEventFilter(this);
    camera_ = new AppIconButton(AppIcon::camera, QString(), avatarBox_);
    camera_->setObjectName(QStringLiteral("cambiarFoto"));
    camera_->setSizes(28, 16);
    connect(camera_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(cambiarFoto()); });
    empresaChip_ = text(hero_, 9, true);
    empresaChip_->setObjectName(QStringLiteral("empresaChip"));
    empresaChip_->setTextFormat(Qt::PlainText);
    // A long company name wraps inside the header, never widens the page.
    empresaChip_->setWordWrap(true);
    nombre_ = text(hero_, 28, true);
    nombre_->setObjectName(QStringLiteral("nombre"));
    nombre_->setTextFormat(Qt::PlainText);
    categoria_ = text(hero_, 11, false);
    categoria_->setObjectName(QStringLiteral("categoria"));
    categoria_->setTextFormat(Qt::PlainText);
    heroStrip_ = new QWidget(hero_);
    heroStrip_->setObjectName(QStringLiteral("heroStrip"));
    heroStrip_->setAttribute(Qt::WA_StyledBackground, true);
    auto* hs = new QHBoxLayout(heroStrip_);
    hs->setContentsMargins(12, 8, 12, 8);
    hs->setSpacing(8);
    hs->addWidget(new AppIconView(AppIcon::person, 16, Qt::white, heroStrip_));
    heroStripText_ = text(heroStrip_, 9, false);
    heroStripText_->setWordWrap(false);
    hs->addWidget(heroStripText_, 1);
    activo_ = text(heroStrip_, 10, true);
    activo_->setObjectName(QStringLiteral("activo"));
    activo_->setWordWrap(false);
    hs->addWidget(activo_);
    activoPill_ = new StateChip(QString(), StateChip::Tone::success, hero_);
    activoPill_->setObjectName(QStringLiteral("activoPill"));
    activoPill_->setColor(kWorkerProfileGreen);
    empresaBadge_ = new QWidget(hero_);
    empresaBadge_->setObjectName(QStringLiteral("empresaBadge"));
    empresaBadge_->setAttribute(Qt::WA_StyledBackground, true);
    auto* eb = new QHBoxLayout(empresaBadge_);
    eb->setContentsMargins(6, 4, 12, 4);
    eb->setSpacing(8);
    empresaLogoTile_ = new QWidget(empresaBadge_);
    empresaLogoTile_->setObjectName(QStringLiteral("empresaLogoTile"));
    empresaLogoTile_->setAttribute(Qt::WA_StyledBackground, true);
    empresaLogoTile_->setFixedSize(22, 22);
    auto* lt = new QVBoxLayout(empresaLogoTile_);
    lt->setContentsMargins(2, 2, 2, 2);
    empresaLogo_ = new NetworkImage(empresaLogoTile_);
    empresaLogo_->setObjectName(QStringLiteral("empresaLogo"));
    empresaLogo_->setFitInside(true);
    lt->addWidget(empresaLogo_);
    eb->addWidget(empresaLogoTile_);
    empresaBadgeName_ = text(empresaBadge_, 10, true);
    empresaBadgeName_->setObjectName(QStringLiteral("empresaBadgeName"));
    empresaBadgeName_->setTextFormat(Qt::PlainText);
    empresaBadgeName_->setWordWrap(true);
    eb->addWidget(empresaBadgeName_);
    col->addWidget(hero_);

    // Settings: monthly target, reminder, biometrics, language, the
    // worker's own editor and help, rows apart by hairlines.
    ajustesTitle_ = text(page, 12, true);
    col->addWidget(sectionHeading(page, AppIcon::sliders, ajustesTitle_));
    auto* ajustes = new AppCard(page);
    cards_.append(ajustes);
    QVBoxLayout* al = ajustes->contentLayout();
    al->setSpacing(6);
    const auto pickerRow = [&](AppIcon icon, QLabel*& title, AppDropdown*& drop, const char* name) {
        auto* r = new QWidget(ajustes);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        auto* tile = new AppIconView(icon, 40, kWorkerProfileViolet, r);
        tile->setFixedSize(40, 40);
        iconTiles_.append(tile);
        h->addWidget(tile, 0, Qt::AlignTop);
        auto* c = new QVBoxLayout();
        c->setSpacing(2);
        title = text(r, 11, false);
        c->addWidget(title);
        drop = new AppDropdown(QString(), r);
        drop->setObjectName(QString::fromLatin1(name));
        c->addWidget(drop);
        h->addLayout(c, 1);
        al->addWidget(r);
    };
    pickerRow(AppIcon::flag, objetivoTitle_, objetivo_, "objetivo");
    for (int h : opcionesObjetivo())
        objetivo_->addItem(QString(), h);
    connect(objetivo_, &AppDropdown::activated, this, [this](int) {
        const int v = objetivo_->currentValue().toInt();
        p_.objetivoMensual = v;
        if (p_.onObjetivoMensualChanged)
            p_.onObjetivoMensualChanged(v);
    });
    al->addWidget(divider(ajustes));
    pickerRow(AppIcon::bell, intervaloTitle_, intervalo_, "intervalo");
    for (int m : p_.opcionesIntervalo)
        intervalo_->addItem(QString(), m);
    connect(intervalo_, &AppDropdown::activated, this, [this](int) {
        const int v = intervalo_->currentValue().toInt();
        p_.notificacionIntervalo = v;
        if (p_.onNotificacionIntervaloChanged)
            p_.onNotificacionIntervaloChanged(v);
    });
    bioDivider_ = divider(ajustes);
    al->addWidget(bioDivider_);
    bioRow_ = new QWidget(ajustes);
    auto* br = new QHBoxLayout(bioRow_);
    br->setContentsMargins(0, 4, 0, 4);
    br->setSpacing(12);
    auto* bioTile = new AppIconView(AppIcon::person, 40, kWorkerProfileViolet, bioRow_);
    bioTile->setFixedSize(40, 40);
    iconTiles_.append(bioTile);
    br->addWidget(bioTile);
    auto* bcol = new QVBoxLayout();
    bioTitle_ = text(bioRow_, 11, false);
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
    bioDivider_->hide();
    al->addWidget(bioRow_);
    al->addWidget(divider(ajustes));
    languageRow_ = row(ajustes, AppIcon::globe, languageTitle_, languageSub_, [this] { mostrarSelectorIdioma(); });
    languageRow_->setObjectName(QStringLiteral("idioma"));
    al->addWidget(languageRow_);
    al->addWidget(divider(ajustes));
    editarRow_ = row(ajustes, AppIcon::person, editarTitle_, editarSub_, [this] {
        HapticService::lightImpact();
        if (p_.onEditarPerfil)
            p_.onEditarPerfil();
        else
            async::reportingFailures(editarPerfil());
    });
    editarRow_->setObjectName(QStringLiteral("editarPerfil"));
    al->addWidget(editarRow_);
    // The help screen, when it is there.
    if (AppRoutes::has<AyudaSoporteScreenArgs>()) {
        al->addWidget(divider(ajustes));
        helpRow_ = row(ajustes, AppIcon::question, helpTitle_, helpSub_, [this] {
            async::reportingFailures([](QPointer<WorkerProfileScreen> s) -> QCoro::Task<> {
                if (s)
                    co_await AppRoutes::push(s, AyudaSoporteScreenArgs{});
            }(this));
        });
        helpRow_->setObjectName(QStringLiteral("ayuda"));
        al->addWidget(helpRow_);
    }
    col->addWidget(ajustes);

    // The lower sections show one frame after the load; a small spinner
    // stands in their place until then.
    lowerSpinner_ = new ProgressSpinner(page, kWorkerProfileViolet, 24, 2);
    lowerSpinner_->setObjectName(QStringLiteral("lowerSpinner"));
    col->addWidget(lowerSpinner_, 0, Qt::AlignHCenter);
    lower_ = new QWidget(page);
    lower_->setObjectName(QStringLiteral("lowerSections"));
    auto* lc = new QVBoxLayout(lower_);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(14);
    col->addWidget(lower_);
    lower_->hide();

    // The company switch.
    cambioHeader_ = text(lower_, 12, true);
    lc->addWidget(sectionHeading(lower_, AppIcon::building, cambioHeader_));
    auto* cambio = new AppCard(lower_);
    cards_.append(cambio);
    cambioCard_ = cambio;
    cambioRow_ = row(cambio, AppIcon::building, cambioTitle_, cambioSub_,
                     [this] { async::reportingFailures(mostrarSelectorEmpresas()); });
    cambioRow_->setObjectName(QStringLiteral("cambiarEmpresa"));
    cambio->contentLayout()->addWidget(cambioRow_);
    lc->addWidget(cambio);

    // Appearance.
    aparienciaTitle_ = text(lower_, 12, true);
    lc->addWidget(sectionHeading(lower_, AppIcon::halfCircle, aparienciaTitle_));
    auto* apariencia = new AppCard(lower_);
    cards_.append(apariencia);
    skinTile_ = new SkinSelectorTile(QColor(), QColor(), palette(), apariencia);
    apariencia->contentLayout()->addWidget(skinTile_);
    apariencia->contentLayout()->addWidget(divider(apariencia));
    auto* themes = new QHBoxLayout();
    // Sun, moon and phone.
    for (const auto& [mode, glyph] : {std::pair{ThemeMode::light, AppIcon::sun}, std::pair{ThemeMode::dark, AppIcon::moon},
                                      std::pair{ThemeMode::system, AppIcon::phone}}) {
        auto* b = new ProfileThemeButton(glyph, apariencia);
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
    lc->addWidget(apariencia);

    // Linking Google to the signed-in account, where Google sign-in is set
    // up and there is an account to link.
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (platform::SignInMethods::fromDeployment().google && accounts && accounts->currentUser()) {
        auto* link = new GoogleAccountLinkTile(QMargins(), lower_);
        link->setObjectName(QStringLiteral("googleLink"));
        lc->addWidget(link);
    }

    // Security: the PIN change.
    seguridadTitle_ = text(lower_, 12, true);
    lc->addWidget(sectionHeading(lower_, AppIcon::shield, seguridadTitle_));
    seguridadCard_ = new AppCard(lower_);
    seguridadCard_->setObjectName(QStringLiteral("seguridadCard"));
    QVBoxLayout* sl = seguridadCard_->contentLayout();
    cambiarPinTitle_ = text(seguridadCard_, 12, true);
    sl->addWidget(cambiarPinTitle_);
    const char* names[3] = {"pinActual", "pinNuevo", "pinConfirm"};
    const AppIcon icons[3] = {AppIcon::lockOff, AppIcon::key, AppIcon::shield};
    for (int i = 0; i < 3; ++i) {
        pinLabels_[i] = text(seguridadCard_, 9, true);
        pinFields_[i] = new QLineEdit(seguridadCard_);
        pinFields_[i]->setObjectName(QString::fromLatin1(names[i]));
        pinFields_[i]->setEchoMode(QLineEdit::Password);
        pinFields_[i]->setMaxLength(6);
        pinFields_[i]->setPlaceholderText(QStringLiteral("• • • •"));
        pinFields_[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        pinFields_[i]->addAction(AppIcons::icon(icons[i], 16, QColor::fromRgba(0xFF8E8E93)),
                                 QLineEdit::LeadingPosition);
        // A green check mark at the end once the field is right.
        pinMarks_[i] = pinFields_[i]->addAction(AppIcons::icon(AppIcon::checkCircle, 18, kWorkerProfileGreen),
                                                QLineEdit::TrailingPosition);
        pinMarks_[i]->setVisible(false);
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
    connect(pinFields_[2], &QLineEdit::returnPressed, pinFields_[2], &QWidget::clearFocus);
    pinError_ = new ErrorLine(seguridadCard_);
    QFont errorFont = pinError_->font();
    errorFont.setPointSize(10);
    pinError_->setFont(errorFont);
    pinError_->setObjectName(QStringLiteral("pinError"));
    sl->addWidget(pinError_);
    actualizar_ = new BrandButton(BrandButton::Style::gradient, seguridadCard_);
    actualizar_->setObjectName(QStringLiteral("actualizarPin"));
    actualizar_->setFixedButtonHeight(48);
    actualizar_->setIconGlyph(AppIcon::check);
    connect(actualizar_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(cambiarPin()); });
    sl->addWidget(actualizar_);
    lc->addWidget(seguridadCard_);

    logout_ = new QPushButton(lower_);
    logout_->setFlat(true);
    logout_->setObjectName(QStringLiteral("cerrarSesion"));
    logout_->setIcon(AppIcons::icon(AppIcon::logout, 20, kWorkerProfileRed));
    logout_->setCursor(Qt::PointingHandCursor);
    connect(logout_, &QPushButton::clicked, this, [this] { async::reportingFailures(cerrarSesion()); });
    lc->addWidget(logout_);
    col->addStretch(1);

    pedirPin = [this] { return mostrarDialogPin(); };
    elegirEmpresa = [this](QList<CambioEmpresaService::Destino> lista) {
        return mostrarSheetEmpresas(std::move(lista));
    };
    elegirCategoria = [this](QString destino, QList<CambioEmpresaService::CategoriaDestino> lista) {
        return mostrarSheetCategoria(std::move(destino), std::move(lista));
    };
    placeHeader();
    retranslate();
    applyTheme();
    async::reportingFailures(cargarDatos());
}

WorkerProfileScreen::~WorkerProfileScreen() = default;

bool WorkerProfileScreen::muestraSpinner() const
{
    return stack_->currentIndex() == 0;
}

bool WorkerProfileScreen::pinFieldMarked(int field) const
{
    return field >= 0 && field < 3 && pinMarks_[field]->isVisible();
}

QWidget* WorkerProfileScreen::divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    dividers_.append(line);
    return line;
}

QWidget* WorkerProfileScreen::sectionHeading(QWidget* parent, AppIcon icon, QLabel* title)
{
    auto* heading = new QWidget(parent);
    auto* l = new QHBoxLayout(heading);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* glyph = new AppIconView(icon, 16, palette().accent, heading);
    glyph->setFixedSize(16, 16);
    headingIcons_.append(glyph);
    l->addWidget(glyph);
    title->setParent(heading);
    l->addWidget(title, 1);
    return heading;
}

QWidget* WorkerProfileScreen::row(QWidget* parent, AppIcon icon, QLabel*& title, QLabel*& subtitle,
                                  const std::function<void()>& action)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setProperty("settingsRow", true);
    b->setCursor(Qt::PointingHandCursor);
    auto* l = new QHBoxLayout(b);
    l->setContentsMargins(0, 6, 0, 6);
    l->setSpacing(12);
    auto* tile = new AppIconView(icon, 40, kWorkerProfileViolet, b);
    tile->setFixedSize(40, 40);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconTiles_.append(tile);
    l->addWidget(tile);
    auto* c = new QVBoxLayout();
    c->setSpacing(2);
    title = text(b, 11, false);
    {
        QFont f = title->font();
        f.setWeight(QFont::Medium);
        title->setFont(f);
    }
    subtitle = text(b, 9, false);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->addWidget(title);
    c->addWidget(subtitle);
    l->addLayout(c, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 16, QColor(0x8E, 0x8E, 0x93), b);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(chevron);
    b->setMinimumHeight(56);
    connect(b, &QPushButton::clicked, this, action);
    return b;
}

void WorkerProfileScreen::placeHeader()
{
    const QSize win = window() ? window()->size() : size();
    compacto_ = win.width() < kAnchoCompacto || win.height() < kAltoCompacto;
    const AppSkin skin = AppearanceScope::current().appSkin();
    const bool plain = skin != AppSkin::defaultSkin;
    QVBoxLayout* hl = hero_->contentLayout();
    while (QLayoutItem* item = hl->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* sub = inner->takeAt(0))
                delete sub;
        }
        delete item;
    }
    const int avatar = plain ? (compacto_ ? 80 : 88) : (compacto_ ? 82 : 92);
    avatar_->setDiameter(avatar);
    avatarBox_->setFixedSize(avatar + 4, avatar + 4);
    avatar_->move(0, 0);
    camera_->move(avatar + 4 - camera_->width(), avatar + 4 - camera_->height());
    camera_->raise();
    QFont nameFont = nombre_->font();
    nameFont.setPointSizeF(plain ? (compacto_ ? 20 : 22) : (compacto_ ? 24 : 28));
    nameFont.setWeight(plain ? QFont::Bold : QFont::ExtraBold);
    nombre_->setFont(nameFont);
    QFont catFont = categoria_->font();
    catFont.setPointSizeF(plain ? 14 : 11);
    categoria_->setFont(catFont);
    hero_->setPadding(compacto_ ? 16 : 20);
    if (!plain) {
        // Avatar beside the company chip, the name and the category; below,
        // the strip with the page's name and the active state.
        auto* row = new QHBoxLayout();
        row->setSpacing(16);
        row->addWidget(avatarBox_, 0, Qt::AlignVCenter);
        auto* who = new QVBoxLayout();
        who->setSpacing(4);
        who->addWidget(empresaChip_, 0, Qt::AlignLeading);
        who->addWidget(nombre_);
        who->addWidget(categoria_);
        row->addLayout(who, 1);
        hl->addLayout(row);
        hl->addWidget(heroStrip_);
        nombre_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        categoria_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        // A long category wraps beside the avatar rather than widen the page.
        categoria_->setWordWrap(true);
        heroStrip_->show();
        empresaChip_->show();
        activoPill_->hide();
        empresaBadge_->hide();
    } else {
        // A centred column: the active pill at the top end, then avatar,
        // name, category and the company badge.
        hl->addWidget(activoPill_, 0, Qt::AlignTrailing);
        hl->addWidget(avatarBox_, 0, Qt::AlignHCenter);
        hl->addWidget(nombre_);
        hl->addWidget(categoria_);
        hl->addWidget(empresaBadge_, 0, Qt::AlignHCenter);
        nombre_->setAlignment(Qt::AlignCenter);
        categoria_->setAlignment(Qt::AlignCenter);
        categoria_->setWordWrap(true);
        heroStrip_->hide();
        empresaChip_->hide();
        activoPill_->show();
        empresaBadge_->show();
    }
    static_cast<ProfileHeroCard*>(hero_)->setCircles(!plain);
}

void WorkerProfileScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const QSize win = window() ? window()->size() : size();
    if ((win.width() < kAnchoCompacto || win.height() < kAltoCompacto) != compacto_)
        placeHeader();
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
    const QString out = NameText::initials(name);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

void WorkerProfileScreen::setValores(int objetivoMensual, int notificacionIntervalo)
{
    p_.objetivoMensual = objetivoMensual;
    p_.notificacionIntervalo = notificacionIntervalo;
    refresh();
}

void WorkerProfileScreen::mostrarSelectorIdioma()
{
    // The confirmation speaks the language the sheet was opened in.
    const QString abierto = languageCode();
    LanguageSheetOptions options;
    options.highlightCurrent = true;
    options.showCodes = AppearanceScope::current().appSkin() == AppSkin::titanium;
    options.confirm = [abierto](QWidget* openedBy, const QString& code) {
        SnackBarService::show(openedBy,
                              joinTextFragments(AppTexts::idiomaCambiado(abierto),
                                                LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                                                    + LanguageProvider::getNombreIdioma(code)),
                              kWorkerProfileGreen, std::chrono::seconds(2), true);
    };
    LanguageSheet::open(this, options);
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
    seccionesListas_ = false;
    const int version = ++cargaVersion_;
    bool cargado = false;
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
        cargado = true;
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
    cargando_ = false;
    // The header and the security card take the company's colour as soon
    // as it is known, not at the next change of theme.
    applyTheme();
    if (!cargado) {
        // The header and the settings show; the lower sections keep their
        // spinner until a later load works.
        refresh();
        co_return;
    }
    refresh();
    // The header and settings first; the lower sections a frame later.
    QTimer::singleShot(0, this, [this, version] {
        if (version != cargaVersion_)
            return;
        seccionesListas_ = true;
        refresh();
    });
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
        check = co_await service->permitirBiometria(*empresaId_, p_.workerId, *pin);
    if (!self)
        co_return;
    if (check.outcome != PinAttemptService::Outcome::Accepted) {
        const QString msg = check.outcome == PinAttemptService::Outcome::Rejected
                                ? AppTexts::pinIncorrecto(lang)
                                : WorkerLoginService::kDemasiadosIntentos(lang);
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
            ToastService::show(self, AppTexts::error(lang), userErrorText(e, lang), kWorkerProfileRed);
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
        fail(WorkerLoginService::kDemasiadosIntentos);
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
    if (const std::optional<CompanyId> id = CompanyId::from(empresa.trimmed()))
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
    refresh();
}

QCoro::Task<std::optional<QString>> WorkerProfileScreen::mostrarSheetEmpresas(
    QList<CambioEmpresaService::Destino> lista)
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
        async::reportingFailures(
            [](QPointer<WorkerProfileScreen> self, QPointer<CategoriaDestinoSheet> guard,
               std::shared_ptr<CambioEmpresaService> cambio, QString destino, QString origen,
               std::shared_ptr<QList<CambioEmpresaService::CategoriaDestino>> listaActual) -> QCoro::Task<> {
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
                        self->snackError(userErrorText(e, self->languageCode()));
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
    const std::optional<CompanyId> destinoId = CompanyId::from(target);
    setOcupado(true);
    try {
        if (!destinoId)
            throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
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
            snackError(AppTexts::errorAlCambiarEmpresa(lang, userErrorText(e, lang)));
        }
        co_return;
    }
    const std::optional<WorkerId> worker = WorkerId::from(p_.workerId);
    if (!self || !worker)
        co_return;
    AppRoutes::replaceAll(self, HomeScreenArgs{.workerId = *worker, .workerName = p_.workerName, .empresaId = destinoId});
}

QCoro::Task<> WorkerProfileScreen::editarPerfil()
{
    if (!editar_ || !empresaId_ || empresaId_->isEmpty() || !trabajador_)
        co_return;
    const std::optional<CompanyId> empresa = CompanyId::from(*empresaId_);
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
    ToastService::show(this, AppTexts::sesionNoDisponibleTitulo(lang), AppTexts::sesionReabrirAppOLoGin(lang),
                       kWorkerProfileRed, ToastService::defaultDuration, AppIcon::lockOff);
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
    // The worker himself stores his photo, in his PIN session as with an
    // account: the storage and the copies ask the access policy, which
    // knows him either way.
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
    if (!self)
        co_return;
    if (!ok) {
        // The photo is still there: say so rather than leave it unexplained.
        snackError(AppTexts::errorEliminarFoto(languageCode()));
        co_return;
    }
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
        qCWarning(lcWorkerProfile).noquote() << "No se pudo cerrar la sesión:" << e.what();
        fallo = userErrorText(e, lang);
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
    if (editar_)
        editar_->setText(AppTexts::editar(lang));
    camera_->setLabel(AppTexts::fotoDePerfil(lang));
    avatar_->setToolTip(AppTexts::fotoDePerfil(lang));
    heroStripText_->setText(AppTexts::perfilYAjustes(lang));
    activo_->setText(AppTexts::activo(lang));
    activoPill_->setText(AppTexts::activo(lang));
    ajustesTitle_->setText(AppTexts::ajustesMayus(lang));
    cambioHeader_->setText(AppTexts::cambiarEmpresa(lang));
    cambioTitle_->setText(AppTexts::cambiarEmpresa(lang));
    objetivoTitle_->setText(AppTexts::objetivoMensual(lang));
    const QList<int> objetivos = opcionesObjetivo();
    for (int i = 0; i < objetivos.size(); ++i)
        objetivo_->comboBox()->setItemText(i, QStringLiteral("%1 %2").arg(objetivos[i]).arg(AppTexts::horasMes(lang)));
    intervaloTitle_->setText(AppTexts::recordatorio(lang));
    for (int i = 0; i < p_.opcionesIntervalo.size(); ++i) {
        const int m = p_.opcionesIntervalo[i];
        const QString f = p_.formatearIntervalo ? p_.formatearIntervalo(m) : QString::number(m);
        intervalo_->comboBox()->setItemText(i, m == 0 ? AppTexts::nunca(lang)
                                                      : AppTexts::cada(lang) + QLatin1Char(' ') + f);
    }
    bioTitle_->setText(AppTexts::huellaDactilar(lang));
    languageTitle_->setText(AppTexts::idioma(lang));
    languageSub_->setText(LanguageProvider::getBanderaIdioma(lang) + QLatin1Char(' ')
                          + LanguageProvider::getNombreIdioma(lang));
    editarTitle_->setText(AppTexts::editarPerfil(lang));
    editarSub_->setText(AppTexts::nombreCategoriaPIN(lang));
    if (helpRow_) {
        helpTitle_->setText(AppTexts::ayudaSoporte(lang));
        helpSub_->setText(AppTexts::guiaUso(lang));
    }
    aparienciaTitle_->setText(AppTexts::apariencia(lang));
    static_cast<ProfileThemeButton*>(themeButtons_[0])->setLabel(AppTexts::modoClaroTexto(lang));
    static_cast<ProfileThemeButton*>(themeButtons_[1])->setLabel(AppTexts::modoOscuroTexto(lang));
    static_cast<ProfileThemeButton*>(themeButtons_[2])->setLabel(AppTexts::modoAuto(lang));
    seguridadTitle_->setText(AppTexts::seguridad(lang));
    cambiarPinTitle_->setText(AppTexts::cambiarPINAcceso(lang));
    pinLabels_[0]->setText(AppTexts::pinActual(lang));
    pinLabels_[1]->setText(AppTexts::nuevoPIN(lang));
    pinLabels_[2]->setText(AppTexts::confirmarNuevoPIN(lang));
    actualizar_->setText(AppTexts::actualizarPIN(lang));
    logout_->setText(AppTexts::cerrarSesion(lang));
    refresh();
}

void WorkerProfileScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const bool dark = isDark();
    const AppSkin skin = AppearanceScope::current().appSkin();
    const QColor textColor = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    const QColor secondary = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#content,WorkerProfileScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;}"
                                 "QWidget#divider{background:%4;}"
                                 "QPushButton#cerrarSesion{color:#EF4444;font-weight:bold;text-align:left;"
                                 "padding:12px 8px;}"
                                 "QPushButton#editar{color:%5;font-weight:600;padding:6px 10px;}"
                                 "QPushButton[settingsRow=\"true\"]{border:none;border-radius:12px;text-align:left;}"
                                 "QPushButton[settingsRow=\"true\"]:hover{background:%7;}"
                                 "QPushButton[tema=\"true\"]{color:%3;border:1px solid %4;border-radius:12px;}"
                                 "QPushButton[tema=\"true\"]:checked{color:%5;border:1.5px solid %5;"
                                 "background:%6;font-weight:bold;}")
                      .arg(profileCss(p.background), profileCss(textColor), profileCss(secondary), profileCss(p.border),
                           profileCss(p.accent), profileCss(p.accentSoft), profileCss(profileAlpha(p.accent, 0.06))));
    skinTile_->setColors(textColor, secondary, p);
    for (AppCard* c : cards_)
        c->setFill(p.surface);
    for (QWidget* t : iconTiles_) {
        auto* tile = static_cast<AppIconView*>(t);
        tile->setColor(p.accentStrong);
        tile->setBackdrop(profileAlpha(p.accent, dark ? 0.18 : 0.10));
    }
    for (AppIconView* icon : headingIcons_)
        icon->setColor(p.accent);
    ajustesTitle_->setStyleSheet(QStringLiteral("color:%1;").arg(profileCss(textColor)));
    pinError_->setStyleSheet(QStringLiteral("color:#EF4444;"));
    pageSpinner_->setStyleSheet(QString());
    placeHeader();

    // The header: the company's gradient in the default skin, a silver one
    // in titanium, the surface in monochrome.
    const QColor brand = [&] {
        if (!empresa_ || !empresa_->colorHex || empresa_->colorHex->trimmed().isEmpty())
            return kWorkerProfileViolet;
        QString hex = *empresa_->colorHex;
        hex.remove(QLatin1Char('#'));
        hex = hex.trimmed();
        if (hex.size() == 6)
            hex.prepend(QStringLiteral("FF"));
        bool ok = false;
        const uint argb = hex.toUInt(&ok, 16);
        return ok ? QColor::fromRgba(argb) : kWorkerProfileViolet;
    }();
    QColor heroText = Qt::white;
    if (skin == AppSkin::defaultSkin) {
        const QColor violet = dark ? QColor::fromRgba(0xFF8F63EB) : kWorkerProfileViolet;
        hero_->setGradient({profileMix(brand, Qt::white, dark ? 0.08 : 0.04), profileMix(brand, violet, 0.42),
                            profileMix(violet, QColor::fromRgba(0xFF5225B3), dark ? 0.24 : 0.16)});
        hero_->setBorder(QColor());
        avatar_->setRing(Qt::white, 3);
    } else if (skin == AppSkin::titanium) {
        hero_->setGradient(
            dark ? QList<QColor>{QColor(0x3A, 0x3F, 0x47), QColor(0x2A, 0x2E, 0x35), QColor(0x1F, 0x22, 0x28)}
                 : QList<QColor>{QColor(0xF4, 0xF5, 0xF7), QColor(0xE3, 0xE6, 0xEA), QColor(0xCF, 0xD3, 0xD9)});
        hero_->setBorder(p.border);
        heroText = textColor;
        avatar_->setRing(QColor(), 0);
    } else {
        hero_->setGradient({});
        hero_->setFill(p.surface);
        hero_->setBorder(p.border);
        heroText = textColor;
        avatar_->setRing(QColor(), 0);
    }
    avatar_->setGradient(AppSkinTheme::premiumBrandGradient(p.accentStrong, dark, p, skin));
    const QString heroCss = QStringLiteral("color:%1;background:transparent;");
    nombre_->setStyleSheet(heroCss.arg(profileCss(heroText)));
    categoria_->setStyleSheet(
        heroCss.arg(profileCss(profileAlpha(heroText, skin == AppSkin::defaultSkin ? 0.85 : 0.7))));
    empresaChip_->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,46);border-radius:10px;"
                                               "padding:3px 10px;"));
    heroStrip_->setStyleSheet(QStringLiteral("QWidget#heroStrip{background:rgba(255,255,255,36);border-radius:12px;}"
                                             "QLabel{color:white;background:transparent;}"));
    empresaBadge_->setStyleSheet(QStringLiteral("QWidget#empresaBadge{background:%1;border:1px solid %2;"
                                                "border-radius:14px;}"
                                                "QWidget#empresaLogoTile{background:white;border-radius:6px;}")
                                     .arg(profileCss(profileAlpha(p.accent, 0.10)), profileCss(p.border)));
    empresaBadgeName_->setStyleSheet(heroCss.arg(profileCss(textColor)));
    camera_->setBackground(Qt::white);
    camera_->setColor(skin == AppSkin::defaultSkin ? brand : p.accentStrong);

    // The security card: the company colour into the violet tones in the
    // default skin, with white text; the surface elsewhere.
    const QColor cardText = skin == AppSkin::defaultSkin ? QColor(Qt::white) : textColor;
    if (skin == AppSkin::defaultSkin) {
        seguridadCard_->setGradient({profileMix(brand, kWorkerProfileViolet, 0.35),
                                     profileMix(kWorkerProfileViolet, QColor::fromRgba(0xFF5225B3), 0.5)});
    } else {
        seguridadCard_->setGradient({});
        seguridadCard_->setFill(p.surface);
    }
    cambiarPinTitle_->setStyleSheet(heroCss.arg(profileCss(cardText)));
    for (QLabel* l : pinLabels_)
        l->setStyleSheet(heroCss.arg(profileCss(cardText)));
    pinError_->setStyleSheet(QStringLiteral("color:%1;").arg(skin == AppSkin::defaultSkin ? "#FECACA" : "#EF4444"));
    if (skin == AppSkin::defaultSkin)
        actualizar_->setGradient({kWorkerProfileGreen, QColor::fromRgba(0xFF16A34A)});
    else
        actualizar_->setGradient({p.accentStrong});
    actualizar_->setForeground(skin == AppSkin::defaultSkin || skin == AppSkin::titanium || dark ? QColor(Qt::white)
                                                                                                 : p.onAccent);
    actualizar_->setDisabledLook(skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 40) : p.surfaceMuted,
                                 skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 70) : p.border,
                                 skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 170) : secondary);
    refresh();
}

void WorkerProfileScreen::refresh()
{
    const QString lang = languageCode();
    const bool dark = isDark();
    const QString nombre = trabajador_ && !trabajador_->nombre.isEmpty() ? trabajador_->nombre : p_.workerName;
    stack_->setCurrentIndex(cargando_ ? 0 : 1);
    nombre_->setText(nombre);
    categoria_->setText(trabajador_ ? trabajador_->categoria : QString());
    // The plain header keeps the line even when there is no category.
    categoria_->setVisible(!categoria_->text().isEmpty()
                           || AppearanceScope::current().appSkin() != AppSkin::defaultSkin);
    const QString empresaNombre =
        empresa_ && !empresa_->nombre.isEmpty() ? empresa_->nombre : AppTexts::sinEmpresa(lang);
    empresaChip_->setText(empresaNombre);
    empresaBadgeName_->setText(empresaNombre);
    cambioSub_->setText(empresaNombre);
    // The company's logo for this brightness, else the other one.
    std::optional<QString> logo;
    if (empresa_) {
        const auto usable = [](const std::optional<QString>& u) {
            return u && !u->trimmed().isEmpty() ? std::optional(u->trimmed()) : std::nullopt;
        };
        const auto claro = usable(empresa_->logoLightUrl);
        const auto oscuro = usable(empresa_->logoDarkUrl);
        logo = dark ? (oscuro ? oscuro : claro) : (claro ? claro : oscuro);
    }
    empresaLogoTile_->setVisible(logo.has_value());
    if (logo && empresaLogo_->url() != *logo)
        empresaLogo_->setUrl(*logo);
    if (editar_)
        editar_->setVisible(trabajador_.has_value() && empresaId_ && !empresaId_->isEmpty());
    // Both initials of the name, on the accent gradient while no photo shows.
    avatar_->setName(nombre);
    avatar_->setInitials(iniciales(nombre));
    if (fotoUrl_ && !fotoUrl_->isEmpty())
        avatar_->setImageUrl(QUrl(*fotoUrl_));
    else
        avatar_->clearImage();
    if (!objetivo_->setCurrentValue(p_.objetivoMensual))
        objetivo_->setCurrentIndex(-1);
    if (!intervalo_->setCurrentValue(p_.notificacionIntervalo))
        intervalo_->setCurrentIndex(-1);
    bioRow_->setVisible(biometriaDisponible_);
    bioDivider_->setVisible(biometriaDisponible_);
    bioSwitch_->setChecked(biometriaActiva_);
    bioState_->setText(biometriaActiva_ ? AppTexts::activado(lang) : AppTexts::desactivado(lang));
    bioState_->setStyleSheet(QStringLiteral("color:%1;")
                                 .arg(biometriaActiva_
                                          ? QStringLiteral("#22C55E")
                                          : (dark ? QStringLiteral("#8E8E93") : QStringLiteral("#6B7280"))));
    languageSub_->setText(LanguageProvider::getBanderaIdioma(lang) + QLatin1Char(' ')
                          + LanguageProvider::getNombreIdioma(lang));
    const ThemeMode mode = AppearanceScope::current().theme().themeMode();
    const ThemeMode modes[3] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};
    // The chosen one's glyph and label in the accent, the others muted.
    const AppSkinPalette pal = palette();
    const QColor muted = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    for (int i = 0; i < 3; ++i) {
        themeButtons_[i]->setChecked(modes[i] == mode);
        static_cast<ProfileThemeButton*>(themeButtons_[i])
            ->setInk(modes[i] == mode ? AppTheme::readableText(pal.accent, pal.surface) : muted, modes[i] == mode);
    }
    lowerSpinner_->setVisible(!seccionesListas_);
    lower_->setVisible(seccionesListas_);

    // Each PIN field's check mark follows the typing. The current PIN is
    // never compared on the device while typing (that would test PINs
    // past the attempt counter): its mark says it has a PIN's length.
    const QString actual = pinFields_[0]->text();
    const QString nuevo = pinFields_[1]->text();
    const QString confirm = pinFields_[2]->text();
    const bool nuevoValido = nuevo.size() >= 4;
    pinMarks_[0]->setVisible(actual.size() >= 4);
    pinMarks_[1]->setVisible(nuevoValido);
    pinMarks_[2]->setVisible(nuevoValido && !confirm.isEmpty() && confirm == nuevo);
    const bool llenos = !actual.isEmpty() && !nuevo.isEmpty() && !confirm.isEmpty();
    actualizar_->setBusy(guardandoPin_);
    if (!guardandoPin_)
        actualizar_->setEnabled(llenos);
}
