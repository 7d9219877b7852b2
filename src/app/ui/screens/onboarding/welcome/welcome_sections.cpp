/*
 * Fills a column the caller owns with the workspace's header or its empty state, from a Header
 * that carries sizes, texts, palette and flags. The functions keep no state: they create widgets
 * under the given parents, add them to the layout and connect the buttons to the caller's
 * callbacks. addHeader() builds its figures and buttons through local lambdas, which the hero
 * panel and the narrow header then arrange differently. Calling one again adds a second set, so
 * the caller has to empty the column first.
 */
#include "screens/onboarding/welcome/welcome_sections.h"

#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/layout/flow_layout.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

// Plain text keeps markup characters in a caption literal. Wrapping is on by default here; a
// caller that needs one line has to turn it off.
QLabel* WelcomeSections::label(const QString& text, int px, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// The callbacks are copied into the click handlers, so the references need to last only for this
// call. `receiver` is the context of the connections: once it is destroyed, the clicks no longer
// reach the callbacks.
void WelcomeSections::addHeader(QVBoxLayout* col, QWidget* column, const Header& h, QObject* receiver,
                                const std::function<void()>& abrirModoTrabajador,
                                const std::function<void()>& abrirNuevaEmpresa)
{
    const QString& lang = h.lang;
    const AppSkinPalette& p = h.palette;
    const QString& muted = h.muted;
    const int W = h.width;
    const int n = h.empresas;
    const bool wide = h.wide;
    const bool compacto = h.compacto;
    const bool mono = h.mono;

    // The three figures.
    const QString& acceso = h.acceso;
    const int total = h.trabajadores;
    // The order here is the order on screen. `name` becomes the object name of the box and also
    // the selector in its style sheet, so it has to be a valid identifier and unique. Building a
    // QColor from a plain RGB number gives an opaque colour.
    const struct {
        QString value, caption;
        QColor color;
        AppIcon icon;
        const char* name;
    } stats[] = {
        {QString::number(n), AppTexts::empresasContadas(lang, n), QColor(0x6D39D9), AppIcon::building, "statEmpresas"},
        {acceso, AppTexts::accesoTotal(lang), QColor(0x22C55E), AppIcon::shield, "statAcceso"},
        {QString::number(total), AppTexts::trabajadoresContados(lang, total), QColor(0x3B82F6), AppIcon::people,
         "statTrabajadores"},
    };
    // Each figure's width: fixed in the hero panel, a third of the row in
    // the narrow header. A value too long for it ("Superadministrador")
    // takes a smaller type rather than being cut.
    const int figureWidth = wide ? (W >= 1100 ? 220 : 190) : (std::min(W, 1280) - 40 - 2 * (compacto ? 8 : 16)) / 3;
    // Builds one box for either layout. It does not fix the box's width; the two callers do that
    // in their own way afterwards.
    const auto figure = [&](const auto& s, QWidget* parent) {
        auto* box = new QFrame(parent);
        box->setObjectName(QLatin1String(s.name));
        // The selector names this one box. QLabel is a QFrame as well, so a bare QFrame rule would
        // draw the border around the labels inside too.
        box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 18px; }")
                               .arg(QLatin1String(s.name), p.surface.name(), p.border.name()));
        auto* bl = new QVBoxLayout(box);
        if (compacto)
            bl->setContentsMargins(6, 8, 6, 8);
        // In the monochrome skin icon and value take the text colour.
        const QColor tinta = mono ? p.textPrimary : s.color;
        auto* icon = new AppIconView(s.icon, compacto ? 18 : 22, tinta, box);
        icon->setObjectName(QStringLiteral("icon"));
        bl->addWidget(icon, 0, Qt::AlignHCenter);
        auto* value = label(s.value, compacto ? 16 : 22, QFont::Bold, box);
        value->setObjectName(QStringLiteral("value"));
        // Undoes the wrapping set by label(), since the fitting below measures the value as a
        // single line.
        value->setWordWrap(false);
        {
            // What is left for the text after the box's own 14 or 26. For a compact box of 114
            // that is 100, and the type shrinks from 16 one pixel at a time until the value fits
            // or 12 is reached.
            const int room = figureWidth - (compacto ? 14 : 26);
            QFont f = value->font();
            while (f.pixelSize() > 12 && QFontMetrics(f).horizontalAdvance(s.value) > room)
                f.setPixelSize(f.pixelSize() - 1);
            value->setFont(f);
            // Where even the small type does not fit a third, this box
            // takes the width its value needs and the others share the rest.
            box->setMinimumWidth(QFontMetrics(f).horizontalAdvance(s.value) + (compacto ? 14 : 26));
        }
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(tinta.name()));
        auto* caption = label(s.caption, 12, QFont::Normal, box);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(muted));
        bl->addWidget(value);
        bl->addWidget(caption);
        return box;
    };

    // White on the brand gradient where it reads, its start darkened where
    // it would not.
    const AppTheme::ReadableFill onBrand = AppTheme::readableFill(p.gradientStart);
    // Worker mode first, then the new company.
    const bool modoTrabajador = h.modoTrabajador;
    const bool nuevaEmpresa = h.nuevaEmpresa;
    // Leaves the width open, because the hero panel fixes it while the narrow header stretches the
    // button.
    const auto modoButton = [&](QWidget* parent) {
        auto* modo = new BrandButton(BrandButton::Style::outlined, parent);
        modo->setObjectName(QStringLiteral("modoTrabajadorButton"));
        modo->setIconGlyph(AppIcon::briefcase);
        modo->setText(AppTexts::entrarComoTrabajadorYFichar(lang));
        modo->setOutline(p.accent, 1.5);
        modo->setForeground(p.textPrimary);
        modo->setFixedButtonHeight(48);
        // Capturing the function by value matters here: the parameter is a reference that may be
        // gone by the time of the click.
        QObject::connect(modo, &QAbstractButton::clicked, receiver, [abrirModoTrabajador] { abrirModoTrabajador(); });
        return modo;
    };
    const auto nuevaButton = [&](QWidget* parent) {
        auto* nueva = new BrandButton(BrandButton::Style::gradient, parent);
        nueva->setObjectName(QStringLiteral("nuevaEmpresaButton"));
        nueva->setIconGlyph(AppIcon::add);
        nueva->setText(AppTexts::nuevaEmpresaCta(lang).toUpper());
        // The start colour and the text colour come from the same readableFill() result and belong
        // together; changing one alone could cost the contrast.
        nueva->setGradient({onBrand.fill, p.gradientEnd});
        nueva->setForeground(onBrand.text);
        nueva->setFixedButtonHeight(48);
        nueva->setFixedWidth(244);
        QObject::connect(nueva, &QAbstractButton::clicked, receiver, [abrirNuevaEmpresa] { abrirNuevaEmpresa(); });
        return nueva;
    };

    if (h.hero) {
        // The hero panel: the title, the figures in one row (or a wrap
        // below 1100) and the actions.
        auto* hero = new QFrame(column);
        hero->setObjectName(QStringLiteral("heroPanel"));
        hero->setStyleSheet(QStringLiteral("QFrame#heroPanel { background: %1; border: 1px solid %2; border-radius: "
                                           "28px; }")
                                .arg(p.surfaceElevated.name(), p.border.name()));
        auto* hl = new QVBoxLayout(hero);
        hl->setContentsMargins(28, 24, 28, 24);
        hl->setSpacing(18);
        auto* title = label(AppTexts::seleccionaTuEmpresa(lang), 26, QFont::Bold, hero);
        title->setObjectName(QStringLiteral("heroTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;").arg(p.textPrimary.name()));
        hl->addWidget(title);
        // The wrapping layout gets a widget of its own so that the group can be given an exact
        // width and centred as a whole.
        auto* figuresBox = new QWidget(hero);
        auto* flow = new FlowLayout(figuresBox, 16);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& s : stats) {
            QFrame* box = figure(s, figuresBox);
            // Replaces the minimum width that figure() set, so the boxes in the panel are equally
            // wide, as the row calculation below assumes.
            box->setFixedWidth(figureWidth);
            flow->addWidget(box);
        }
        // The wrap is centred by giving it just the width of its widest
        // row: all three from 1100, as many as the panel holds below.
        const int room = W - 40 - 56;
        // A row of n boxes has n - 1 gaps, so one gap of 16 is added to the room before dividing.
        // At a width of 1000 the room is 904, and 920 / 206 gives 4, limited to 3. The box is then
        // 3 * 206 - 16 = 602 wide. The lower limit of 1 keeps the width positive in a very small
        // window.
        const int perRow = std::clamp((room + 16) / (figureWidth + 16), 1, 3);
        figuresBox->setFixedWidth(perRow * (figureWidth + 16) - 16);
        hl->addWidget(figuresBox, 0, Qt::AlignHCenter);
        // With neither action allowed no row is added, which avoids an empty gap at the foot of
        // the panel.
        if (modoTrabajador || nuevaEmpresa) {
            auto* acciones = new QHBoxLayout;
            acciones->setSpacing(12);
            acciones->addStretch(1);
            if (modoTrabajador) {
                auto* modo = modoButton(hero);
                // The same width as the new company button, so the pair looks even between the two
                // stretches.
                modo->setFixedWidth(244);
                acciones->addWidget(modo);
            }
            if (nuevaEmpresa)
                acciones->addWidget(nuevaButton(hero));
            acciones->addStretch(1);
            hl->addLayout(acciones);
        }
        col->addWidget(hero);
    } else {
        // The narrow header: the figures in equal thirds, then the actions
        // in one row, worker mode taking the free width.
        auto* figures = new QHBoxLayout;
        figures->setSpacing(compacto ? 8 : 16);
        for (const auto& s : stats) {
            QFrame* box = figure(s, column);
            // The size hint is ignored so that the equal stretch gives equal thirds. The minimum
            // width from figure() still counts, which lets a long value push its box wider.
            box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            figures->addWidget(box, 1);
        }
        col->addLayout(figures);
        if (modoTrabajador || nuevaEmpresa) {
            auto* acciones = new QHBoxLayout;
            acciones->setSpacing(12);
            // Without worker mode a stretch takes its place, which keeps the new company button at
            // its fixed width on the right.
            if (modoTrabajador)
                acciones->addWidget(modoButton(column), 1);
            else
                acciones->addStretch(1);
            if (nuevaEmpresa)
                acciones->addWidget(nuevaButton(column));
            col->addLayout(acciones);
        }
    }
}

// Shows the tile, two centred lines and, when puedeCrear is set, the button for the first company.
// It uses the same callback type as the header's button, and `receiver` again ends the connection
// when it is destroyed.
void WelcomeSections::addEmptyState(QVBoxLayout* col, QWidget* column, const Header& h, bool puedeCrear,
                                    QObject* receiver, const std::function<void()>& abrirNuevaEmpresa)
{
    const AppSkinPalette& p = h.palette;
    const QString& lang = h.lang;
    const QString& muted = h.muted;
    const int W = h.width;
    const bool mono = h.mono;
    // White on the brand gradient where it reads, its start darkened where
    // it would not.
    const AppTheme::ReadableFill onBrand = AppTheme::readableFill(p.gradientStart);
    auto* tile = new AppIconView(AppIcon::building, 120, mono ? p.textPrimary : QColor(Qt::white), column);
    tile->setObjectName(QStringLiteral("emptyTile"));
    // A square that follows the width between 160 and 280: a width of 300 gives 220, 200 gives
    // 160, and from 360 on it stays at 280.
    tile->setFixedSize(std::min(280, std::max(160, W - 80)), std::min(280, std::max(160, W - 80)));
    if (mono)
        tile->setBackdrop(p.surfaceMuted);
    else
        tile->setBackdrop(p.gradientStart, p.gradientEnd);
    col->addWidget(tile, 0, Qt::AlignHCenter);
    auto* t = label(AppTexts::sinEmpresas(lang), 22, QFont::Bold, column);
    t->setObjectName(QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    auto* s = label(AppTexts::accederComoAdmin(lang), 14, QFont::Normal, column);
    s->setAlignment(Qt::AlignCenter);
    s->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    col->addWidget(s);
    if (puedeCrear) {
        auto* primera = new BrandButton(BrandButton::Style::gradient, column);
        primera->setObjectName(QStringLiteral("primeraEmpresaButton"));
        primera->setIconGlyph(AppIcon::add);
        primera->setText(AppTexts::crearPrimeraEmpresa(lang));
        primera->setGradient({onBrand.fill, p.gradientEnd});
        primera->setForeground(onBrand.text);
        primera->setFixedButtonHeight(52);
        // A maximum and not a fixed width, so the button can still shrink in a narrow column.
        primera->setMaximumWidth(340);
        QObject::connect(primera, &QAbstractButton::clicked, receiver, [abrirNuevaEmpresa] { abrirNuevaEmpresa(); });
        col->addWidget(primera, 0, Qt::AlignHCenter);
    }
    // Takes the remaining height, so the content stays together at the top of the column instead
    // of being spread over it.
    col->addStretch(1);
}
