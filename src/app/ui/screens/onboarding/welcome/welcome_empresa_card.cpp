/*
 * Builds a company's card once, in the constructor, from the company and a Look; there is no way
 * to update it, so a change of language, skin or data needs a new card. gradient() picks the two
 * background colours for the skin, and the constructor writes them into one style sheet that also
 * covers the labels and buttons inside. Clicks on the actions are passed on as the card's signals.
 */
#include "screens/onboarding/welcome/welcome_empresa_card.h"

#include "models/empresa_model.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/eliding_label.h"
#include "widgets/network_image.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Linear blend per channel, alpha included: x = 0 gives `from`, x = 1 gives `to`. A red of 200
// blended towards 100 with x = 0.1 becomes 190. Keep x between 0 and 1 so that the channels stay
// in range.
QColor mezclaTarjeta(const QColor& from, const QColor& to, double x)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * x),
                            float(from.greenF() + (to.greenF() - from.greenF()) * x),
                            float(from.blueF() + (to.blueF() - from.blueF()) * x),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * x));
}

// One of a card's equal-width actions: an icon over a one-line label that
// ends in an ellipsis when the card is narrow (the tooltip keeps it whole).
QPushButton* quickButton(AppIcon icon, const QString& text, const QColor& ink, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    b->setToolTip(text);
    b->setFixedHeight(48);
    // Ignoring the width hint lets the equal stretch factors in the row decide, so a long caption
    // does not make its button wider than its neighbours.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(4, 5, 4, 5);
    v->setSpacing(2);
    auto* glyph = new AppIconView(icon, 16, ink, b);
    // Icon and label lie on top of the button; without this they would receive the mouse
    // themselves and the click could miss the button.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* label = new ElidingLabel(1, b);
    label->setObjectName(QStringLiteral("quickLabel"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setFullText(text);
    v->addWidget(label);
    return b;
}


}  // namespace

QPair<QColor, QColor> WelcomeEmpresaCard::gradient(AppSkin skin, const QColor& color, bool dark)
{
    switch (skin) {
    // Both stops are the same grey, so the card is flat and the company's colour plays no part.
    case AppSkin::monochrome: {
        const QColor flat = QColor::fromRgba(dark ? 0xFF3A3A3D : 0xFFE7E7EA);
        return {flat, flat};
    }
    case AppSkin::titanium: {
        const QColor steel = QColor::fromRgba(dark ? 0xFF434D57 : 0xFFB4BEC8);
        const QColor hsl = color.toHsl();
        // Keeps very pale or very strong company colours usable: a saturation of 0.1 is raised to
        // 0.22. The bounds are float literals because std::clamp needs one type for its three
        // arguments.
        const double sat = std::clamp(hsl.hslSaturationF(), 0.22f, 0.98f);
        // The dark theme first lowers the lightness by 4 percent, then limits it: 0.5 becomes
        // 0.48, while 0.2 gives 0.192 and is raised to 0.34. In the light theme 0.8 is cut to
        // 0.58.
        const double light =
            dark ? std::clamp(hsl.lightnessF() * 0.96, 0.34, 0.62) : std::clamp(double(hsl.lightnessF()), 0.34, 0.58);
        const QColor tinted = QColor::fromHslF(hsl.hslHueF(), float(sat), float(light), hsl.alphaF()).toRgb();
        // The company's colour shows at the top left and runs out into plain steel at the bottom
        // right.
        return {mezclaTarjeta(tinted, steel, 0.1), steel};
    }
    case AppSkin::defaultSkin:
        break;
    }
    // The first stop is the company's colour moved 8 percent towards violet. The second does not
    // depend on the company: it lies 42 percent of the way between two fixed violets, about RGB
    // 98, 49, 201.
    return {mezclaTarjeta(color, QColor::fromRgba(0xFF8F63EB), 0.08),
            mezclaTarjeta(QColor::fromRgba(0xFF6D39D9), QColor::fromRgba(0xFF5225B3), 0.42)};
}


WelcomeEmpresaCard::WelcomeEmpresaCard(const EmpresaModel& e, const Look& look, bool puedeConfigurar, QWidget* parent)
    : QFrame(parent)
{
    const QString& lang = look.lang;
    const QColor& color = look.color;
    const bool dark = look.dark;
    const bool mono = look.skin == AppSkin::monochrome;
    // White reads on the coloured gradients; the flat monochrome card is light grey in the light
    // theme and needs dark ink there.
    const QColor ink = mono ? QColor::fromRgba(dark ? 0xFFF5F5F5 : 0xFF18181B) : QColor(Qt::white);
    const auto [first, second] = gradient(look.skin, color, dark);
    setObjectName(QStringLiteral("empresaCard"));
    setMinimumHeight(156);
    // The buttons are the ink at low opacity, 18 percent and 28 under the pointer, so the gradient
    // shows through. Their colours must be written with HexArgb, as the plain name() drops the
    // alpha.
    QColor veil = ink;
    veil.setAlphaF(0.18f);
    QColor veilHover = ink;
    veilHover.setAlphaF(0.28f);
    setStyleSheet(QStringLiteral("QFrame#empresaCard { border-radius: 24px; background: qlineargradient(x1:0, "
                                 "y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); } QLabel { color: %3; "
                                 "background: transparent; } QPushButton { background: %4; border: none; "
                                 "border-radius: 12px; } QPushButton:hover { background: %5; }")
                      .arg(first.name(QColor::HexArgb), second.name(QColor::HexArgb), ink.name(),
                           veil.name(QColor::HexArgb), veilHover.name(QColor::HexArgb)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 14);
    auto* top = new QHBoxLayout;
    // The company's logo on a white tile; its initials while it loads, or
    // when it has none.
    top->setSpacing(12);
    auto* logo = new NetworkImage(this);
    logo->setObjectName(QStringLiteral("empresaLogo"));
    logo->setFixedSize(54, 54);
    logo->setFitInside(true);
    // Everything is captured by value because the painter runs after the constructor has returned,
    // when the referenced Look may be gone.
    const auto tile = [color = mono ? ink : color, initials = look.initials, cardFont = font()](QPainter& p,
                                                                                              const QRectF& area) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(area, 14, 14);
        QFont f = cardFont;
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(area, Qt::AlignCenter, initials);
    };
    logo->setPlaceholder(tile);
    logo->setFallback(tile);
    // The light logo comes first since the tile is white. An address made only of spaces counts as
    // missing and gives way to the dark logo.
    const QString light = e.logoLightUrl.value_or(QString()).trimmed();
    logo->setUrl(!light.isEmpty() ? light : e.logoDarkUrl.value_or(QString()));
    top->addWidget(logo, 0, Qt::AlignTop);
    auto* name = new ElidingLabel(2, this);
    name->setObjectName(QStringLiteral("empresaNombre"));
    QFont nf = name->font();
    nf.setPixelSize(18);
    nf.setWeight(QFont::Bold);
    name->setFont(nf);
    name->setFullText(e.nombre);
    top->addWidget(name, 1, Qt::AlignVCenter);
    v->addLayout(top);
    // Takes up the spare height, so the actions stay at the bottom edge when the card is taller
    // than its content.
    v->addStretch(1);
    // The actions share the width inside the margins. On a card 400 wide that is 364: two actions
    // get 178 each, three get 116 each, after the gaps of 8.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* gestion = quickButton(AppIcon::building, AppTexts::gestionEmpresa(lang), ink, "gestionEmpresaButton", this);
    row->addWidget(gestion, 1);
    auto* acceder =
        quickButton(AppIcon::person, AppTexts::accederComoTrabajador(lang), ink, "accederTrabajadorButton", this);
    row->addWidget(acceder, 1);
    connect(acceder, &QPushButton::clicked, this, &WelcomeEmpresaCard::accederPulsado);
    if (puedeConfigurar) {
        auto* configurar =
            quickButton(AppIcon::settings, AppTexts::configurarEmpresa(lang), ink, "configurarEmpresaButton", this);
        row->addWidget(configurar, 1);
        connect(configurar, &QPushButton::clicked, this, &WelcomeEmpresaCard::configurarPulsado);
    }
    v->addLayout(row);
    connect(gestion, &QPushButton::clicked, this, &WelcomeEmpresaCard::gestionarPulsado);
}
