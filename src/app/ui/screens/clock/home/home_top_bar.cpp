/*
 * Lays out the bar in a single row and turns its taps into signals, leaving navigation and logout
 * to whoever listens. The constructor creates the widgets without texts or data. retranslate()
 * then names the buttons, and setDatos() fills in the worker, the company and the colours. The two
 * are independent and can be repeated in any order.
 */
#include "screens/clock/home/home_top_bar.h"

#include "texts/app_texts.h"
#include "utils/name_text.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/focus_ring.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/screen_style.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The avatar of the top bar as a button: a tap or Enter opens the profile.
class AvatarTap final : public QAbstractButton {
public:
    // The layout holds the avatar added by the bar; the button itself has no text or icon.
    explicit AvatarTap(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // QAbstractButton leaves painting to its subclasses. Nothing but the focus ring is drawn here,
    // as the avatar is a child that paints itself on top.
    void paintEvent(QPaintEvent*) override
    {
        if (!FocusRing::hasKeyboardFocus(this))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the edge so it is not clipped, with half the height as radius,
        // which makes it round on the square button.
        FocusRing::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, ScreenStyle::kViolet);
    }
};

}  // namespace

HomeTopBar::HomeTopBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("top"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(16, 10, 12, 6);
    bar->setSpacing(10);
    avatarTap_ = new AvatarTap(this);
    avatarTap_->setObjectName(QStringLiteral("avatarTap"));
    // Four more than the avatar's 42, which leaves two pixels on each side for the focus ring.
    avatarTap_->setFixedSize(46, 46);
    avatar_ = new AppAvatar(42, avatarTap_);
    // The avatar covers most of the button. Letting the mouse through sends presses to the button
    // beneath instead of the picture.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarTap_->layout()->addWidget(avatar_);
    avatarTap_->layout()->setAlignment(avatar_, Qt::AlignCenter);
    connect(avatarTap_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        emit perfilPedido();
    });
    bar->addWidget(avatarTap_);
    auto* who = new QVBoxLayout();
    who->setSpacing(1);
    // Name and company may take two lines on a narrow window.
    title_ = ScreenStyle::label(this, 14, true, "homeTitle");
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = ScreenStyle::label(this, 10, false, "homeSubtitle");
    // A long category wraps under the name, never widens the window.
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Equal stretches above and below keep the two lines centred, also when the category is hidden
    // and only the title remains.
    who->addStretch(1);
    who->addWidget(title_);
    who->addWidget(subtitle_);
    who->addStretch(1);
    // The only stretching item of the row: the names take whatever width the avatar and the
    // buttons leave.
    bar->addLayout(who, 1);
    language_ = new LanguageSelectorWidget(this);
    language_->setObjectName(QStringLiteral("idioma"));
    bar->addWidget(language_);
    settings_ = new AppIconButton(AppIcon::sliders, QString(), this);
    settings_->setObjectName(QStringLiteral("ajustes"));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        emit perfilPedido();
    });
    bar->addWidget(settings_);
    logout_ = new AppIconButton(AppIcon::logout, QString(), this);
    logout_->setObjectName(QStringLiteral("logout"));
    logout_->setColor(ScreenStyle::kRed);
    // Signal to signal, without the haptic tap the other two buttons give.
    connect(logout_, &QAbstractButton::clicked, this, &HomeTopBar::salirPedido);
    bar->addWidget(logout_);
}

// The buttons show no text, so the accessible name is what a screen reader has to announce; the
// two icon buttons carry it as a tooltip too.
void HomeTopBar::retranslate(const QString& lang)
{
    logout_->setToolTip(AppTexts::cerrarSesion(lang));
    logout_->setAccessibleName(AppTexts::cerrarSesion(lang));
    settings_->setToolTip(AppTexts::perfilYAjustes(lang));
    settings_->setAccessibleName(AppTexts::perfilYAjustes(lang));
    avatarTap_->setAccessibleName(AppTexts::perfil(lang));
}

void HomeTopBar::setDatos(const QString& workerName, const QString& empresaNombre, const QString& categoria,
                          const std::optional<QString>& fotoUrl, const QColor& brand, const AppSkinPalette& p,
                          bool dark, AppSkin skin)
{
    // The avatar with the first letter, name · company over the category.
    avatar_->setName(workerName);
    const QString nombre = workerName.trimmed();
    // Trimmed first, so " ana" gives "A" and not a blank; a name that is empty or only spaces
    // gives "?".
    avatar_->setInitials(nombre.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(nombre).toUpper());
    avatar_->setGradient(AppSkinTheme::premiumBrandGradient(brand, dark, p, skin));
    // The else branch matters when the bar is filled again: without it the previous photo would
    // stay after the worker has none.
    if (fotoUrl && !fotoUrl->isEmpty())
        avatar_->setImageUrl(QUrl(*fotoUrl));
    else
        avatar_->clearImage();
    // "Ana" with company "Norte" reads "Ana · Norte"; without a company the separator is dropped
    // too.
    title_->setText(empresaNombre.isEmpty() ? workerName : workerName + QStringLiteral(" · ") + empresaNombre);
    title_->setStyleSheet(QStringLiteral("color:%1;").arg(ScreenStyle::css(dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E))));
    subtitle_->setText(categoria);
    // A hidden label takes no room in the layout, whereas an empty one would still push the title
    // up.
    subtitle_->setVisible(!categoria.isEmpty());
    subtitle_->setStyleSheet(QStringLiteral("color:%1;").arg(ScreenStyle::css(dark ? ScreenStyle::kGrey : QColor::fromRgba(0xFF6B7280))));
    // Settings follows the company's colour, while logout keeps the red given at construction.
    settings_->setColor(AppSkinTheme::premiumBrandAccent(brand, p, skin));
}
