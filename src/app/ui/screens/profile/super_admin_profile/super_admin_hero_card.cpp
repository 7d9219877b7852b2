/*
 * Builds the centred column at the top of the profile: avatar, photo button, name, e-mail and
 * badge. The card starts no photo change itself: the screen listens to the button and filters the
 * avatar's events through the two accessors. Its data come in through setDatos, its texts through
 * retranslate and its colours through applyTheme, in no required order among them.
 */
#include "screens/profile/super_admin_profile/super_admin_hero_card.h"

#include "screens/profile/super_admin_profile/super_admin_profile_parts.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SuperAdminHeroCard::SuperAdminHeroCard(QWidget* parent) : AppCard(parent)
{
    super_admin_profile::shapeCard(this);
    setObjectName(QStringLiteral("heroCard"));
    // Has to follow shapeCard, which sets both values to 16; this card is roomier and rounder than
    // the others.
    setPadding(24);
    setRadius(20);
    auto* hl = contentLayout();
    hl->setSpacing(4);
    avatar_ = new AppAvatar(88, this);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    // Lets Tab and clicks focus the avatar, so that the key presses the screen's event filter
    // waits for can reach it.
    avatar_->setFocusPolicy(Qt::StrongFocus);
    hl->addWidget(avatar_, 0, Qt::AlignHCenter);
    camera_ = new QPushButton(this);
    camera_->setObjectName(QStringLiteral("cambiarFoto"));
    camera_->setFlat(true);
    camera_->setCursor(Qt::PointingHandCursor);
    hl->addWidget(camera_, 0, Qt::AlignHCenter);
    nombre_ = super_admin_profile::text(this, 22, QFont::Bold);
    nombre_->setObjectName(QStringLiteral("nombre"));
    nombre_->setAlignment(Qt::AlignCenter);
    hl->addWidget(nombre_);
    email_ = super_admin_profile::text(this, 14, QFont::Normal);
    email_->setAlignment(Qt::AlignCenter);
    hl->addWidget(email_);
    hl->addSpacing(8);
    badge_ = super_admin_profile::text(this, 11, QFont::Bold);
    // text() turns wrapping on; the badge stays on one line so that its pill shape holds.
    badge_->setWordWrap(false);
    badge_->setObjectName(QStringLiteral("badge"));
    hl->addWidget(badge_, 0, Qt::AlignHCenter);
}

void SuperAdminHeroCard::setDatos(const QString& nombre, const QString& email)
{
    nombre_->setText(nombre);
    email_->setText(email);
    // A hidden label takes no room in the layout, so an empty e-mail leaves no blank line.
    email_->setVisible(!email.isEmpty());
}

void SuperAdminHeroCard::retranslate(const QString& lang)
{
    badge_->setText(QStringLiteral("★  ") + AppTexts::superAdminTexto(lang));
    // The avatar shows no caption, so a screen reader gets its name from here.
    avatar_->setAccessibleName(AppTexts::fotoDePerfil(lang));
    camera_->setText(AppTexts::fotoDePerfil(lang));
    camera_->setAccessibleName(AppTexts::fotoDePerfil(lang));
}

void SuperAdminHeroCard::applyTheme(const AppSkinPalette& p, const QColor& secondary)
{
    email_->setStyleSheet(QStringLiteral("color:%1;").arg(secondary.name()));
    badge_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                                         "padding:5px 12px;}")
                              .arg(p.accentStrong.name(), p.accentSoft.name(QColor::HexArgb), p.border.name()));
}
