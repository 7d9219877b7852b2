/*
 * Pure functions of their arguments, with no widget state. The widths 900 and 1100 and the heights
 * 650 and 800 recur in several of them, so a limit moved in one place must be moved in the others
 * and in layoutKeyFor() too.
 */
#include "screens/onboarding/welcome_screen.h"

#include "screens/onboarding/welcome/welcome_empresa_card.h"
#include "utils/name_text.h"

// The workspace's measures for a body size, and the colours and initials of
// a company's card.

namespace {
constexpr QRgb kWelcomeViolet = 0xFF6D39D9;
}  // namespace

QColor WelcomeScreen::hexToColor(const QString& text)
{
    if (text.isEmpty())
        return QColor::fromRgba(kWelcomeViolet);
    // "#6D39D9" becomes "FF6D39D9", which is opaque; eight digits are read with the alpha first.
    // Text that is not hexadecimal gives the violet.
    QString t = text;
    t.remove(QLatin1Char('#'));
    if (t.size() == 6)
        t.prepend(QStringLiteral("FF"));
    bool ok = false;
    const quint32 v = t.toUInt(&ok, 16);
    return ok ? QColor::fromRgba(v) : QColor::fromRgba(kWelcomeViolet);
}

QString WelcomeScreen::iniciales(const QString& nombre)
{
    const QString out = NameText::initials(nombre);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// Packs four yes-or-no answers into bits: 1200 by 700 gives 1 + 2 + 4 = 7. Sizes with equal keys
// get the same logo size and card height.
int WelcomeScreen::layoutKeyFor(int width, int height)
{
    // What changes the layout: the wide form, the wide grid, the two low
    // heights.
    return (anchoPara(width) ? 1 : 0) | (width >= 1100 ? 2 : 0) | (height < 800 ? 4 : 0) | (height < 650 ? 8 : 0);
}

bool WelcomeScreen::compactoPara(int width)
{
    return width < 600;
}

int WelcomeScreen::columnasPara(int width, int empresas)
{
    return width >= 1100 && empresas > 1 ? 2 : 1;
}

QPair<QColor, QColor> WelcomeScreen::empresaGradient(AppSkin skin, const QColor& color, bool dark)
{
    return WelcomeEmpresaCard::gradient(skin, color, dark);
}

bool WelcomeScreen::anchoPara(int width)
{
    return width >= 900;
}

QSize WelcomeScreen::logoPara(int width, int height)
{
    if (!anchoPara(width))
        return {280, 280};
    if (height < 650)
        return {280, 92};
    if (height < 800)
        return {340, 112};
    return {width >= 1100 ? 460 : 380, 150};
}

int WelcomeScreen::altoTarjeta(int width, int height)
{
    if (!anchoPara(width))
        return 160;
    return height < 650 ? 156 : height < 800 ? 164 : 172;
}
