/*
 * Registers a new company from a short form: name, administrator e-mail, an optional work zone and
 * a brand colour. The colour in color_ drives the look, so setColor runs retranslate and
 * applyTheme again, and the whole form previews the choice. _crearEmpresa copies the fields into a
 * CrearEmpresa::Formulario, has it checked, awaits the creation, shows the access code in a dialog
 * and then replaces the screens by the welcome screen; a failure goes to the error line and frees
 * the form for another try. applyWidth switches between a narrow and a wide layout as the window
 * is resized, with ancho_ remembering which one applies.
 */
#include "screens/onboarding/crear_empresa_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
#include "screens/onboarding/welcome_screen_args.h"

#include "errors/app_exception.h"
#include "services/onboarding/crear_empresa.h"
#include "texts/app_texts.h"

#include "navigation/navigator.h"
#include "platform/store/store_error.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/color_picker.h"
#include "widgets/error_line.h"
#include "widgets/haptic_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Plain text keeps a label from reading markup in its words. The weight is set on the font, so
// applyWidth can later change the size on a copy of that font and keep the weight.
QLabel* fieldLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

// Qt::endl flushes, so each line reaches stdout at once instead of waiting in a buffer.
void console(const QString& line)
{
    QTextStream(stdout) << line << Qt::endl;
}
}  // namespace

CrearEmpresaScreen::CrearEmpresaScreen(QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("CrearEmpresaScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(true);
    root->addWidget(bar_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    auto* body = new QWidget;
    auto* bodyLayout = new QHBoxLayout(body);
    // This layout and columnLayout_ are kept as members because applyWidth changes their margins
    // and spacing after construction.
    bodyLayout_ = bodyLayout;
    column_ = new QWidget(body);
    auto* column = column_;
    // The column has a stretch of 100 against 1 on either side, so it takes nearly all the width
    // until it meets the maximum set in applyWidth. Beyond that the outer stretches share the rest
    // and keep it centred.
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(column, 100);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    auto* col = new QVBoxLayout(column);
    columnLayout_ = col;
    col->setSpacing(14);

    // The header card: a building on the brand colour beside the title.
    headerCard_ = new QFrame(column);
    headerCard_->setObjectName(QStringLiteral("headerCard"));
    auto* hl = new QHBoxLayout(headerCard_);
    hl->setContentsMargins(18, 16, 18, 16);
    hl->setSpacing(14);
    // White is a placeholder here and on the colour badge: applyTheme gives both a backdrop in the
    // company colour and an icon colour readable on it.
    headerIcon_ = new AppIconView(AppIcon::building, 26, Qt::white, headerCard_);
    headerIcon_->setObjectName(QStringLiteral("headerIcon"));
    headerIcon_->setFixedSize(52, 52);
    hl->addWidget(headerIcon_, 0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    headerTitle_ = new QLabel(headerCard_);
    headerTitle_->setTextFormat(Qt::PlainText);
    QFont ht = headerTitle_->font();
    ht.setPixelSize(22);
    ht.setWeight(QFont::Bold);
    headerTitle_->setFont(ht);
    headerTitle_->setWordWrap(true);
    headerTexts->addWidget(headerTitle_);
    headerLine_ = new QLabel(headerCard_);
    headerLine_->setTextFormat(Qt::PlainText);
    headerLine_->setWordWrap(true);
    headerTexts->addWidget(headerLine_);
    hl->addLayout(headerTexts, 1);
    col->addWidget(headerCard_);

    // The form card holds the fields and the colour tile.
    formCard_ = new QFrame(column);
    formCard_->setObjectName(QStringLiteral("formCard"));
    auto* form = new QVBoxLayout(formCard_);
    form->setContentsMargins(18, 18, 18, 18);
    form->setSpacing(8);
    col->addWidget(formCard_);
    // Takes the member pointers by reference and fills them in, so each call leaves its label and
    // field ready for retranslate, applyTheme and applyWidth. The rows appear in the order of the
    // calls.
    auto addField = [&](QLabel*& label, QLineEdit*& field, const char* name) {
        label = fieldLabel(formCard_);
        form->addWidget(label);
        field = new QLineEdit(formCard_);
        field->setObjectName(QLatin1String(name));
        field->setMinimumHeight(44);
        form->addWidget(field);
    };
    addField(nombreLabel_, nombre_, "nombreField");
    nombreLabel_->setObjectName(QStringLiteral("nombreLabel"));
    addField(emailLabel_, email_, "emailField");
    // A hint to on-screen keyboards; it does not check what was typed. The form as a whole is
    // checked in _crearEmpresa before anything is sent.
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    addField(zonaLabel_, zona_, "zonaField");
    // The field only names the zone: nothing here places it, so the owner
    // is told where its place is chosen.
    zonaAyuda_ = new QLabel(formCard_);
    zonaAyuda_->setObjectName(QStringLiteral("zonaAyuda"));
    zonaAyuda_->setTextFormat(Qt::PlainText);
    zonaAyuda_->setWordWrap(true);
    form->addWidget(zonaAyuda_);

    // The colour tile: a paint-brush badge, the name and code of the colour,
    // a swatch of it and an arrow; a tap opens the colour dialog.
    colorTile_ = new QPushButton(formCard_);
    colorTile_->setObjectName(QStringLiteral("colorTile"));
    colorTile_->setMinimumHeight(64);
    colorTile_->setCursor(Qt::PointingHandCursor);
    auto* tl = new QHBoxLayout(colorTile_);
    tl->setContentsMargins(12, 8, 12, 8);
    tl->setSpacing(12);
    colorBadge_ = new AppIconView(AppIcon::paintbrush, 20, Qt::white, colorTile_);
    colorBadge_->setFixedSize(40, 40);
    tl->addWidget(colorBadge_);
    auto* tileTexts = new QVBoxLayout;
    tileTexts->setSpacing(2);
    colorName_ = fieldLabel(colorTile_);
    colorName_->setWordWrap(true);
    colorCode_ = new QLabel(colorTile_);
    colorCode_->setObjectName(QStringLiteral("colorCode"));
    colorCode_->setTextFormat(Qt::PlainText);
    tileTexts->addWidget(colorName_);
    tileTexts->addWidget(colorCode_);
    tl->addLayout(tileTexts, 1);
    colorSwatch_ = new QFrame(colorTile_);
    colorSwatch_->setObjectName(QStringLiteral("colorSwatch"));
    colorSwatch_->setFixedSize(32, 32);
    tl->addWidget(colorSwatch_);
    colorArrow_ = new AppIconView(AppIcon::arrowForward, 18, Qt::gray, colorTile_);
    tl->addWidget(colorArrow_);
    // The labels, icons and swatch lie on top of the button and would take the clicks meant for
    // it. The loop finds the children that exist at this moment, so it must stay after the last
    // one is added.
    for (QWidget* w : colorTile_->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    form->addWidget(colorTile_);
    connect(colorTile_, &QPushButton::clicked, this, [this] { async::reportingFailures(_showColorPickerDialog()); });

    error_ = new ErrorLine(column);
    error_->setObjectName(QStringLiteral("errorBox"));
    col->addWidget(error_);

    crear_ = new BrandButton(BrandButton::Style::gradient, column);
    crear_->setObjectName(QStringLiteral("createButton"));
    crear_->setFixedButtonHeight(56);
    col->addSpacing(8);
    col->addWidget(crear_);
    col->addStretch(1);
    // Needs every widget above, as it sets their fonts and may itself call applyTheme when the
    // layout differs from the one in ancho_.
    applyWidth();
    connect(crear_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_crearEmpresa()); });
    retranslate();
    applyTheme();
}

// Handing out the ErrorLine as a QLabel needs its full type, which is included here.
QLabel* CrearEmpresaScreen::errorLabel() const
{
    return error_;
}

// The colour shows in two ways, so both refreshes are needed: retranslate writes its code on the
// tile and in the accessible name, applyTheme repaints the icons, swatch, button and accents.
void CrearEmpresaScreen::setColor(QRgb color)
{
    color_ = color;
    retranslate();
    applyTheme();
}

void CrearEmpresaScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::crearEmpresa(lang));
    headerTitle_->setText(AppTexts::crearNuevaEmpresa(lang));
    headerLine_->setText(AppTexts::configuraDatosInicialesEquipo(lang));
    nombreLabel_->setText(AppTexts::nombreEmpresa(lang) + QStringLiteral(" *"));
    emailLabel_->setText(AppTexts::emailAdministrador(lang) + QStringLiteral(" *"));
    zonaLabel_->setText(AppTexts::zonaTrabajoOpcional(lang));
    // The accessible names repeat the label texts, so they must be set after the labels, or a
    // screen reader would hear the previous language.
    nombre_->setAccessibleName(nombreLabel_->text());
    email_->setAccessibleName(emailLabel_->text());
    zona_->setAccessibleName(zonaLabel_->text());
    zonaAyuda_->setText(AppTexts::zonaSeMarcaEnMapa(lang));
    zona_->setAccessibleDescription(zonaAyuda_->text());
    // The code reads left to right in every language ("#6D39D9", not
    // "6D39D9#" after an Arabic label).
    colorName_->setText(AppTexts::colorCorporativo(lang));
    // U+2066 opens a left-to-right isolate and U+2069 closes it. They belong to the visible text;
    // the accessible name below takes the bare code.
    colorCode_->setText(QChar(0x2066) + CrearEmpresa::colorHex(color_) + QChar(0x2069));
    colorTile_->setAccessibleName(AppTexts::colorCorporativo(lang) + QLatin1Char(' ') + CrearEmpresa::colorHex(color_));
    crear_->setText(AppTexts::crearEmpresa(lang));
}

void CrearEmpresaScreen::applyTheme()
{
    // The palette is derived with the chosen colour as its brand colour, so accents such as the
    // focus border can follow it before the company exists.
    const AppSkinPalette p = palette(QColor::fromRgba(color_));
    const QString field = QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px; "
                                         "padding: 0 12px; color: %3; } QLineEdit:focus { border: 2px solid %4; }")
                              .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb),
                                   p.textPrimary.name(), p.accent.name());
    for (QLineEdit* e : {nombre_, email_, zona_})
        e->setStyleSheet(field);
    // Labels under a style sheet keep the colour they were styled with, so
    // each brightness states its own.
    const QString texto = QStringLiteral("color: %1; background: transparent;").arg(p.textPrimary.name());
    for (QLabel* l : {headerTitle_, headerLine_, nombreLabel_, emailLabel_, zonaLabel_})
        l->setStyleSheet(texto);
    QColor ayuda = p.textPrimary;
    // The help line is the normal text colour at 72 percent. HexArgb must be used to write it out,
    // since the plain name() drops the alpha.
    ayuda.setAlphaF(0.72f);
    zonaAyuda_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ayuda.name(QColor::HexArgb)));
    // fromRgb ignores the alpha bits, so the backdrops, swatch and gradient are opaque whatever
    // color_ holds there.
    const QColor c = QColor::fromRgb(color_);
    const bool wide = ancho_;
    // The object names in the selectors matter: QLabel derives from QFrame, so a bare QFrame rule
    // would also draw a border and background around the labels inside the cards.
    const QString cards = QStringLiteral("QFrame#headerCard, QFrame#formCard { background: %1; border: 1px solid %2; "
                                         "border-radius: 22px; }")
                              .arg(p.surface.name(), p.border.name());
    headerCard_->setStyleSheet(cards);
    formCard_->setStyleSheet(cards);
    headerIcon_->setBackdrop(c);
    headerIcon_->setColor(AppTheme::readableFill(c).text);
    colorBadge_->setBackdrop(c);
    colorBadge_->setColor(AppTheme::readableFill(c).text);
    QColor hover = p.accent;
    hover.setAlphaF(0.08f);
    // The third placeholder is the hover rule, or nothing in the narrow layout. As it depends on
    // ancho_, the sheet has to be built again whenever the layout switches, which applyWidth sees
    // to.
    colorTile_->setStyleSheet(QStringLiteral("QPushButton#colorTile { background: %1; border: 1px solid %2; "
                                             "border-radius: 14px; } %3")
                                  .arg(p.inputFill.name(), p.border.name(),
                                       wide ? QStringLiteral("QPushButton#colorTile:hover { background: %1; "
                                                             "border-color: %2; }")
                                                  .arg(hover.name(QColor::HexArgb), p.accent.name())
                                            : QString()));
    colorName_->setStyleSheet(texto);
    QColor muted = p.textPrimary;
    muted.setAlphaF(0.7f);
    colorCode_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(muted.name(QColor::HexArgb)));
    colorSwatch_->setStyleSheet(QStringLiteral("QFrame#colorSwatch { background: %1; border: 2px solid %2; "
                                               "border-radius: 10px; }")
                                    .arg(c.name(), p.surface.name()));
    colorArrow_->setColor(muted);
    error_->setStyleSheet(QStringLiteral("color: #EF4444; background: rgba(239,68,68,26); border-radius: 12px; "
                                         "padding: 12px;"));
    // The button previews the chosen colour itself: the skin's gradient,
    // only nudged toward it, turned teal into blue-violet.
    if (appearance().appSkin() == AppSkin::monochrome)
        crear_->setGradient({p.gradientStart, p.gradientEnd});
    else
        crear_->setGradient({c, c.darker(130)});
}

QCoro::Task<> CrearEmpresaScreen::_showColorPickerDialog()
{
    // The dialog can outlive this screen, so self is tested after the wait.
    QPointer<CrearEmpresaScreen> self(this);
    const QString lang = languageCode();
    ColorPicker::DialogLook look;
    look.title = AppTexts::colorEmpresa(lang);
    look.presets = ColorPicker::defaultPresets();
    look.hexField = false;
    look.acceptText = AppTexts::ok(lang);
    // As wide as the window less 96, within 240 to 300; the square 0.6 as high.
    look.areaWidth = std::clamp((window() ? window()->width() : 380) - 96, 240, 300);
    // With the limits above, a window 380 wide gives an area of 284, one of 320 is raised to 240
    // and one of 1000 is held at 300, which makes it 180 high.
    look.areaHeightRatio = 0.6;
    const std::optional<QColor> chosen = co_await ColorPicker::pickColor(this, QColor::fromRgba(color_), look);
    // A dialog closed without a choice gives an empty optional, and the present colour stays.
    if (self && chosen && chosen->isValid())
        setColor(chosen->rgba());
}

QCoro::Task<> CrearEmpresaScreen::_crearEmpresa()
{
    if (busy_)
        co_return;
    QPointer<CrearEmpresaScreen> self(this);
    // The form is copied before the first wait, language included, so edits made while the request
    // runs do not change what is sent.
    CrearEmpresa::Formulario f;
    f.nombre = nombre_->text();
    f.emailAdmin = email_->text();
    f.zonaTrabajo = zona_->text();
    f.color = color_;
    f.idioma = languageCode();
    // The line keeps the kind of problem, so a language change rewords it.
    if (const auto problema = CrearEmpresa::comprobar(f)) {
        // The problem is captured by value: the optional ends with this block, while the error
        // line may call the function again later.
        error_->setError([p = *problema](const QString& lang) { return CrearEmpresa::texto(p, lang); });
        co_return;
    }
    // Set after the check, so a rejected form leaves the button usable. On success it is not
    // reset, because the dialog follows and then the screen is replaced.
    busy_ = true;
    crear_->setEnabled(false);
    crear_->setBusy(true);
    error_->clearError();
    HapticService::lightImpact();
    try {
        const EmpresaCreationService::EmpresaCreada creada = co_await CrearEmpresa::crear(f);
        console(QStringLiteral("📝 Creando empresa ID: ") + creada.id);
        console(QStringLiteral("📝 Código: ") + creada.codigo);
        HapticService::mediumImpact();
        // What comes before this line uses the local result and static calls; from here on members
        // are read, so the screen must still exist.
        if (!self)
            co_return;
        const QString lang = languageCode();
        auto* dialog = new AppDialog(QStringLiteral("✅ ") + AppTexts::empresaCreada(lang),
                                     AppTexts::comparteEsteCodigoConTusTrabajadores(lang),
                                     {{AppTexts::entendido(lang), true, QColor::fromRgb(color_)}});
        auto* code = new QLabel(creada.codigo);
        code->setTextFormat(Qt::PlainText);
        code->setObjectName(QStringLiteral("codigoAcceso"));
        code->setAlignment(Qt::AlignCenter);
        // Lets the owner select the code and copy it.
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QColor c = QColor::fromRgb(color_);
        // The box behind the code is the same colour at an alpha of 30 out of 255, about 12
        // percent, so the code stands out on its own tint.
        code->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 800; letter-spacing: 4px; color: %1; "
                                           "background: rgba(%2,%3,%4,30); border-radius: 12px; padding: 14px;")
                                .arg(c.name())
                                .arg(c.red())
                                .arg(c.green())
                                .arg(c.blue()));
        dialog->setBody(code);
        DialogOptions options;
        // The code is to be shared with the workers and the screen is left right after, so the
        // dialog should be closed by its button and not by a stray tap.
        options.dismissible = false;
        co_await navigator()->showDialog(dialog, options);
        if (!self)
            co_return;
        // Clears the way back to the filled form, so the same company is not submitted again from
        // there. Nothing of this screen is used afterwards.
        AppRoutes::replaceAll(this, WelcomeScreenArgs{});
    } catch (const std::exception& e) {
        // Logged before the self test, so a failure still leaves a trace when the screen is
        // already gone.
        console(QStringLiteral("❌ Error: ") + QString::fromUtf8(e.what()));
        if (!self)
            co_return;
        HapticService::heavyImpact();
        // Worded again in the language of the moment when it changes.
        error_->setError([failure = userErrorTextOf(e)](const QString& lang) {
            // failure is itself a function of the language, obtained from e while the exception is
            // still alive; the stored function does not refer to e.
            return AppTexts::error(lang) + QStringLiteral(": ") + failure(lang);
        });
        // Undoes the three steps taken before the request, so the user can correct the form and
        // try again with the entries intact.
        busy_ = false;
        crear_->setBusy(false);
        crear_->setEnabled(true);
    }
}

// Font sizes in pixels for the wide and the narrow layout. Each wide size is one to four pixels
// larger than its narrow counterpart, for example 26 against 22.
CrearEmpresaScreen::Tipos CrearEmpresaScreen::tiposPara(bool wide)
{
    return wide ? Tipos{26, 15, 15, 16, 13, 17} : Tipos{22, 13, 14, 15, 12, 16};
}

// The limit belongs to the wide layout: 999 is narrow, 1000 is wide.
bool CrearEmpresaScreen::anchoPara(int windowWidth)
{
    return windowWidth >= 1000;
}

// The event's own size is not used; applyWidth measures the whole window, which can be wider than
// this screen.
void CrearEmpresaScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    applyWidth();
}

void CrearEmpresaScreen::applyWidth()
{
    // A wide window gets a wider column, more room and larger type; a wide
    // but low one less room above the content.
    const QWidget* w = window() ? window() : this;
    // For a window of 1280 by 800 this gives a column of at most 860, side margins of 32 and a top
    // margin of 18, since 800 is under 820. A window 900 wide gets at most 720, sides of 20 and a
    // top of 16, whatever its height.
    const bool wide = anchoPara(w->width());
    column_->setMaximumWidth(wide ? 860 : 720);
    bodyLayout_->setContentsMargins(wide ? 32 : 20, wide ? (w->height() < 820 ? 18 : 24) : 16, wide ? 32 : 20, 24);
    columnLayout_->setSpacing(wide ? 20 : 14);
    // Every text of the form grows a step on a wide window, not only the
    // title.
    const auto px = [](QWidget* w, int size) {
        QFont f = w->font();
        f.setPixelSize(size);
        w->setFont(f);
    };
    // These sizes hold because the style sheets in applyTheme name no font size; one given there
    // would win over setFont.
    const Tipos t = tiposPara(wide);
    px(headerTitle_, t.title);
    px(headerLine_, t.line);
    for (QWidget* label : {static_cast<QWidget*>(nombreLabel_), static_cast<QWidget*>(emailLabel_),
                           static_cast<QWidget*>(zonaLabel_), static_cast<QWidget*>(colorName_)})
        px(label, t.label);
    for (QWidget* field : {nombre_, email_, zona_})
        px(field, t.field);
    px(zonaAyuda_, t.help);
    px(colorCode_, t.help);
    px(crear_, t.button);
    // Hover highlights belong to the wide layout, where a pointer is likely.
    crear_->setHoverVeil(wide);
    // Resizing sends many events, so the style sheets are rebuilt just when the limit is crossed.
    // ancho_ must be updated first, because applyTheme reads it to decide on the hover rule.
    if (wide != ancho_) {
        ancho_ = wide;
        applyTheme();
    }
}

// The screen needs nothing from its args, so the factory leaves them unread.
KALVENTO_ROUTE(CrearEmpresaScreenArgs, [](const CrearEmpresaScreenArgs&) { return new CrearEmpresaScreen; });
