/*
 * Lays out a row of glyph, title over subtitle, and an optional trailing widget. The glyph and
 * subtitle exist from the start and are hidden while unused, so setters only fill and show them.
 * Fonts and colours are applied in restyle, which runs on theme changes and after a setter alters
 * the title size or the glyph colour.
 */
#include "widgets/section_header.h"

#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    icon_ = new AppIconView(AppIcon::info, 22, QColor(), this);
    icon_->hide();
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // The stretch gives the texts all spare width, which pushes a trailing widget to the end.
    row_->addLayout(texts, 1);
    AppTheme::follow(this, [this] { restyle(); });
}

void SectionHeader::restyle()
{
    const AppThemeData theme = AppTheme::current();
    QFont f = title_->font();
    f.setPixelSize(titlePx_);
    f.setBold(true);
    title_->setFont(f);
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, theme.onSurface);
    title_->setPalette(pal);
    QFont sf = subtitle_->font();
    sf.setPixelSize(13);
    subtitle_->setFont(sf);
    QPalette spal = subtitle_->palette();
    spal.setColor(QPalette::WindowText, theme.navUnselected);
    subtitle_->setPalette(spal);
    // An invalid colour, the default of setIcon, means the theme's primary, so such a glyph
    // follows theme changes.
    icon_->setColor(iconColor_.isValid() ? iconColor_ : theme.primary);
}

void SectionHeader::setTitle(const QString& title)
{
    title_->setText(title);
}

void SectionHeader::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SectionHeader::setIcon(std::optional<AppIcon> icon, const QColor& color)
{
    iconColor_ = color;
    // Without an icon the old glyph stays loaded but hidden.
    if (icon)
        icon_->setIcon(*icon);
    icon_->setVisible(icon.has_value());
    restyle();
}

void SectionHeader::setTrailing(QWidget* widget)
{
    // Deletion waits for the event loop, so the old widget may be replaced from within its own
    // signal.
    if (trailing_)
        trailing_->deleteLater();
    trailing_ = widget;
    if (widget)
        row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void SectionHeader::setTitlePixelSize(int px)
{
    titlePx_ = px;
    restyle();
}
