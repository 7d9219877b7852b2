/*
 * Builds the frame that a section of the profile page fills: a heading row over a card, plus
 * factory methods for the card's rows, tiles and hairlines. Tiles made by iconTile, directly or
 * through addRow, are remembered in tiles_, and applyPalette recolours them together. The
 * heading's icon starts without a colour, so applyPalette has to run once after construction and
 * again after a tile is added later.
 */
#include "screens/profile/worker_profile/profile_section.h"

#include "widgets/app_card.h"
#include "widgets/screen_style.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ProfileSection::ProfileSection(AppIcon icon, QWidget* parent, bool surfaceCard)
    : QWidget(parent), surfaceCard_(surfaceCard)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The page's own spacing between a title and its card.
    column->setSpacing(14);
    title_ = ScreenStyle::label(this, 12, true);
    auto* heading = new QWidget(this);
    auto* l = new QHBoxLayout(heading);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    titleIcon_ = new AppIconView(icon, 16, QColor(), heading);
    titleIcon_->setFixedSize(16, 16);
    l->addWidget(titleIcon_);
    title_->setParent(heading);
    l->addWidget(title_, 1);
    column->addWidget(heading);
    card_ = new AppCard(this);
    column->addWidget(card_);
}

QVBoxLayout* ProfileSection::cardLayout() const
{
    return card_->contentLayout();
}

// Only parented to the card: the caller still adds it to cardLayout() where the hairline belongs.
QWidget* ProfileSection::divider()
{
    auto* line = new QWidget(card_);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    return line;
}

QWidget* ProfileSection::iconTile(AppIcon icon, QWidget* parent)
{
    auto* tile = new AppIconView(icon, 40, ScreenStyle::kViolet, parent);
    tile->setFixedSize(40, 40);
    // Plain pointers that nothing here removes, so a tile must live as long as applyPalette can be
    // called.
    tiles_.append(tile);
    return tile;
}

// Hands back the two labels through the reference parameters for later texts and colours. The
// button owns them, and the caller must add the returned button to cardLayout().
QPushButton* ProfileSection::addRow(AppIcon icon, QLabel*& title, QLabel*& subtitle)
{
    auto* b = new QPushButton(card_);
    b->setFlat(true);
    b->setProperty("settingsRow", true);
    b->setCursor(Qt::PointingHandCursor);
    auto* l = new QHBoxLayout(b);
    l->setContentsMargins(0, 6, 0, 6);
    l->setSpacing(12);
    QWidget* tile = iconTile(icon, b);
    // Tile, labels and chevron let the mouse through; otherwise they would take the press meant
    // for the button below them.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(tile);
    auto* c = new QVBoxLayout();
    c->setSpacing(2);
    title = ScreenStyle::label(b, 11, false);
    {
        QFont f = title->font();
        f.setWeight(QFont::Medium);
        title->setFont(f);
    }
    subtitle = ScreenStyle::label(b, 9, false);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->addWidget(title);
    c->addWidget(subtitle);
    l->addLayout(c, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 16, QColor(0x8E, 0x8E, 0x93), b);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(chevron);
    b->setMinimumHeight(56);
    return b;
}

void ProfileSection::applyPalette(const AppSkinPalette& p, bool dark)
{
    if (surfaceCard_)
        card_->setFill(p.surface);
    for (AppIconView* tile : tiles_) {
        tile->setColor(p.accentStrong);
        tile->setBackdrop(ScreenStyle::withAlpha(p.accent, dark ? 0.18 : 0.10));
    }
    titleIcon_->setColor(p.accent);
}
