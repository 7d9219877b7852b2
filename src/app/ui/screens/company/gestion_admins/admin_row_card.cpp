#include "screens/company/gestion_admins/admin_row_card.h"

#include "services/images/image_resolver.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_card.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

AppCard* adminRowCard(const QString& title, const QString& subtitle, const QString& actionLabel,
                      std::function<void()> action, const QString& status, AppIcon icon, const QString& fotoUrl,
                      const QColor& highlight)
{
    auto* card = new AppCard;
    card->setPadding(12);
    // Its own height always (taller when a name wraps): a long list scrolls
    // instead of squeezing cards.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* line = new QHBoxLayout;
    card->contentLayout()->addLayout(line);
    // The person's photo; without one (or until it loads) the role's glyph
    // on the skin's highlight, its colour made to read there.
    auto* avatar = new AppAvatar(icon == AppIcon::clock ? 46 : 50);
    avatar->setObjectName(QStringLiteral("rowAvatar"));
    avatar->setName(title);
    const AppTheme::ReadableFill look = AppTheme::readableFill(highlight);
    avatar->setFallbackIcon(icon, look.fill, look.text);
    if (const QString address = ImageResolver::address(fotoUrl); !address.isEmpty())
        avatar->setImageUrl(QUrl(address));
    line->addWidget(avatar, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    // Names and addresses wrap: on a phone-wide window the row keeps to its
    // width beside the action.
    // Names and addresses are stored data: shown as typed, never as markup.
    auto* name = new QLabel(title);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;"));
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle);
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color:#8E8E93;font-size:12px;"));
        texts->addWidget(sub);
    }
    if (!status.isEmpty()) {
        auto* badge = new StateChip(status, StateChip::Tone::accent);
        texts->addWidget(badge, 0, Qt::AlignLeading);
    }
    line->addLayout(texts, 1);
    if (action) {
        auto* remove = new QPushButton(actionLabel);
        remove->setObjectName(QStringLiteral("rowAction"));
        remove->setFlat(true);
        remove->setAccessibleName(actionLabel + QStringLiteral(": ") + title);
        remove->setStyleSheet(QStringLiteral("QPushButton{color:#EF4444;font-weight:700;padding:6px 10px;}"));
        QObject::connect(remove, &QPushButton::clicked, card, std::move(action));
        line->addWidget(remove);
    }
    return card;
}
