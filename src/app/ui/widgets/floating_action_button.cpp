/*
 * Draws a pill button whose style sheet and glyph are rebuilt together from the fill colour, so
 * glyph and label share one readable colour. It does not watch its host: place() has to be called
 * again after the host or the label changes size.
 */
#include "widgets/floating_action_button.h"

#include "theme/app_theme.h"

FloatingActionButton::FloatingActionButton(AppIcon icon, QWidget* host) : QPushButton(host), icon_(icon)
{
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    restyle();
}

void FloatingActionButton::setGlyph(AppIcon icon)
{
    icon_ = icon;
    restyle();
}

void FloatingActionButton::setLabel(const QString& text)
{
    setText(text);
    setAccessibleName(text);
    adjustSize();
}

void FloatingActionButton::setFill(const QColor& fill)
{
    fill_ = fill;
    restyle();
}

void FloatingActionButton::restyle()
{
    const AppTheme::ReadableFill colours = AppTheme::readableFill(fill_);
    text_ = colours.text;
    setIcon(AppIcons::icon(icon_, 20, text_));
    setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;"
                                 "padding:12px 18px;font-weight:700;font-size:14px;}")
                      .arg(AppTheme::css(colours.fill), AppTheme::css(colours.text)));
    adjustSize();
}

void FloatingActionButton::place(int margin)
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    // The position depends on the button's own size, so that is brought up to date first.
    adjustSize();
    // With a host 400 wide, a button 120 wide and margin 16, x is 264, or 16 in right to left.
    const int x = host->layoutDirection() == Qt::RightToLeft ? margin : host->width() - width() - margin;
    move(x, host->height() - height() - margin);
    raise();
}
