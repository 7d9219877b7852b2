#include "widgets/chip_button.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

namespace {

// `over` at its own alpha laid on the opaque `base`.
QColor chipOver(const QColor& base, const QColor& over)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * a),
                            float(base.greenF() + (over.greenF() - base.greenF()) * a),
                            float(base.blueF() + (over.blueF() - base.blueF()) * a));
}

QColor chipAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

ChipButton::ChipButton(AppIcon icon, const QColor& color, const QString& text, QWidget* parent)
    : QPushButton(text, parent), icon_(icon), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIconSize(QSize(14, 14));
    restyle();
    AppTheme::follow(this, [this] { restyle(); });
}

void ChipButton::setGlyph(AppIcon icon)
{
    icon_ = icon;
    restyle();
}

void ChipButton::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    restyle();
}

void ChipButton::setBackdrop(const QColor& backdrop)
{
    backdrop_ = backdrop;
    restyle();
}

void ChipButton::restyle()
{
    const QColor base = backdrop_.isValid() ? backdrop_ : AppearanceScope::current().palette().surface;
    // Readable on the deepest tint it takes, the pressed one.
    ink_ = AppTheme::readableText(color_, chipOver(base, chipAlpha(color_, 0.22)));
    setIcon(AppIcons::icon(icon_, 14, ink_, layoutDirection()));
    setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:13px;"
                                 "padding:4px 10px;font-size:12px;font-weight:600}"
                                 "QPushButton:hover{background:%4}"
                                 "QPushButton:pressed{background:%5}"
                                 "QPushButton:focus{outline:2px solid %2}")
                      .arg(AppTheme::css(chipAlpha(color_, 0.1)), ink_.name(), AppTheme::css(chipAlpha(color_, 0.3)),
                           AppTheme::css(chipAlpha(color_, 0.16)), AppTheme::css(chipAlpha(color_, 0.22))));
}
