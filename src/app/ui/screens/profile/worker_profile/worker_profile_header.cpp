/*
 * Shows the card at the head of the worker's profile in two arrangements built from one set of
 * widgets: a row over a strip for the default skin, a centred column for the others. The
 * constructor creates everything, place arranges it, applyTheme colours it, and retranslate and
 * setDatos fill in the texts and pictures. place, applyTheme and setDatos each receive the skin,
 * and they must be given the same one or layout, colours and visibility drift apart. The camera
 * button and a click on the avatar both end in fotoPedida, and the change of photo is left to
 * whoever is connected to it.
 */
#include "screens/profile/worker_profile/worker_profile_header.h"

#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/network_image.h"
#include "widgets/screen_style.h"
#include "widgets/state_chip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
// Creates the widgets of both arrangements but puts none into the card's content layout; until
// place has run they have no proper position.
WorkerProfileHeader::WorkerProfileHeader(QWidget* parent) : AppCard(parent)
{
    setObjectName(QStringLiteral("heroCard"));
    setRadius(24);
    avatarBox_ = new QWidget(this);
    avatar_ = new AppAvatar(92, avatarBox_);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    // The avatar's clicks are picked up in eventFilter.
    avatar_->installEventFilter(this);
    camera_ = new AppIconButton(AppIcon::camera, QString(), avatarBox_);
    camera_->setObjectName(QStringLiteral("cambiarFoto"));
    camera_->setSizes(28, 16);
    connect(camera_, &QAbstractButton::clicked, this, &WorkerProfileHeader::fotoPedida);
    empresaChip_ = ScreenStyle::label(this, 9, true);
    empresaChip_->setObjectName(QStringLiteral("empresaChip"));
    // A long company name wraps inside the header, never widens the page.
    empresaChip_->setWordWrap(true);
    nombre_ = ScreenStyle::label(this, 28, true);
    nombre_->setObjectName(QStringLiteral("nombre"));
    categoria_ = ScreenStyle::label(this, 11, false);
    categoria_->setObjectName(QStringLiteral("categoria"));
    heroStrip_ = new QWidget(this);
    heroStrip_->setObjectName(QStringLiteral("heroStrip"));
    // A plain QWidget paints a style sheet background only with this attribute; the badge and the
    // logo tile need it for the same reason.
    heroStrip_->setAttribute(Qt::WA_StyledBackground, true);
    auto* hs = new QHBoxLayout(heroStrip_);
    hs->setContentsMargins(12, 8, 12, 8);
    hs->setSpacing(8);
    hs->addWidget(new AppIconView(AppIcon::person, 16, Qt::white, heroStrip_));
    heroStripText_ = ScreenStyle::label(heroStrip_, 9, false);
    heroStripText_->setWordWrap(false);
    hs->addWidget(heroStripText_, 1);
    activo_ = ScreenStyle::label(heroStrip_, 10, true);
    activo_->setObjectName(QStringLiteral("activo"));
    activo_->setWordWrap(false);
    hs->addWidget(activo_);
    activoPill_ = new StateChip(QString(), StateChip::Tone::success, this);
    activoPill_->setObjectName(QStringLiteral("activoPill"));
    activoPill_->setColor(ScreenStyle::kGreen);
    empresaBadge_ = new QWidget(this);
    empresaBadge_->setObjectName(QStringLiteral("empresaBadge"));
    empresaBadge_->setAttribute(Qt::WA_StyledBackground, true);
    auto* eb = new QHBoxLayout(empresaBadge_);
    eb->setContentsMargins(6, 4, 12, 4);
    eb->setSpacing(8);
    empresaLogoTile_ = new QWidget(empresaBadge_);
    empresaLogoTile_->setObjectName(QStringLiteral("empresaLogoTile"));
    empresaLogoTile_->setAttribute(Qt::WA_StyledBackground, true);
    // With the margins of 2 set below, a logo of 18 by 18 fits in the tile.
    empresaLogoTile_->setFixedSize(22, 22);
    auto* lt = new QVBoxLayout(empresaLogoTile_);
    lt->setContentsMargins(2, 2, 2, 2);
    empresaLogo_ = new NetworkImage(empresaLogoTile_);
    empresaLogo_->setObjectName(QStringLiteral("empresaLogo"));
    empresaLogo_->setFitInside(true);
    lt->addWidget(empresaLogo_);
    eb->addWidget(empresaLogoTile_);
    empresaBadgeName_ = ScreenStyle::label(empresaBadge_, 10, true);
    empresaBadgeName_->setObjectName(QStringLiteral("empresaBadgeName"));
    empresaBadgeName_->setWordWrap(true);
    eb->addWidget(empresaBadgeName_);
}

// Asks for a photo when the mouse is released over the avatar, then passes the event on, so the
// avatar still handles it itself.
bool WorkerProfileHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == avatar_ && event->type() == QEvent::MouseButtonRelease)
        emit fotoPedida();
    return AppCard::eventFilter(watched, event);
}

// Adds two faint circles over the card's background in the default skin. The base class paints
// first, or its background would cover them.
void WorkerProfileHeader::paintEvent(QPaintEvent* event)
{
    AppCard::paintEvent(event);
    if (!circles_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Clipped to the rounded body, because both circles are centred on its edges and reach beyond
    // it.
    clip.addRoundedRect(bodyRect(), radius(), radius());
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 20));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF b = bodyRect();
    // The circles sit at the trailing side, so they change sides in right to left. For a body 400
    // wide and 200 high, the upper one has radius 110 at the top corner and the lower one radius
    // 64, centred 88 in from the same side.
    const qreal x = rtl ? b.left() : b.right();
    p.drawEllipse(QPointF(x, b.top()), b.height() * 0.55, b.height() * 0.55);
    p.drawEllipse(QPointF(rtl ? b.left() + b.width() * 0.22 : b.right() - b.width() * 0.22, b.bottom()),
                  b.height() * 0.32, b.height() * 0.32);
}

// Rebuilds the arrangement from nothing for this width and skin, so it can be called again
// whenever either changes.
void WorkerProfileHeader::place(bool compacto, AppSkin skin)
{
    const bool plain = skin != AppSkin::defaultSkin;
    QVBoxLayout* hl = contentLayout();
    // Empties the layout without touching the widgets: deleting a layout item or a nested layout
    // leaves its widgets as children of the card, ready to be placed again below.
    while (QLayoutItem* item = hl->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* sub = inner->takeAt(0))
                delete sub;
        }
        delete item;
    }
    // The box is 4 larger than the avatar, which leaves room for the camera button at the lower
    // right corner. With a diameter of 92 the box is 96, and a button 28 wide lands at x = 68.
    const int avatar = plain ? (compacto ? 80 : 88) : (compacto ? 82 : 92);
    avatar_->setDiameter(avatar);
    avatarBox_->setFixedSize(avatar + 4, avatar + 4);
    avatar_->move(0, 0);
    camera_->move(avatar + 4 - camera_->width(), avatar + 4 - camera_->height());
    // Keeps the button above the avatar where the two overlap.
    camera_->raise();
    // Starts from the label's present font, so only size and weight change.
    QFont nameFont = nombre_->font();
    nameFont.setPointSizeF(plain ? (compacto ? 20 : 22) : (compacto ? 24 : 28));
    nameFont.setWeight(plain ? QFont::Bold : QFont::ExtraBold);
    nombre_->setFont(nameFont);
    QFont catFont = categoria_->font();
    catFont.setPointSizeF(plain ? 14 : 11);
    categoria_->setFont(catFont);
    setPadding(compacto ? 16 : 20);
    if (!plain) {
        // Avatar beside the company chip, the name and the category; below,
        // the strip with the page's name and the active state.
        auto* row = new QHBoxLayout();
        row->setSpacing(16);
        row->addWidget(avatarBox_, 0, Qt::AlignVCenter);
        auto* who = new QVBoxLayout();
        who->setSpacing(4);
        // The alignment keeps the chip at its own width; without it the chip's background would
        // stretch across the column.
        who->addWidget(empresaChip_, 0, Qt::AlignLeading);
        who->addWidget(nombre_);
        who->addWidget(categoria_);
        row->addLayout(who, 1);
        hl->addLayout(row);
        hl->addWidget(heroStrip_);
        nombre_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        categoria_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        // A long category wraps beside the avatar rather than widen the page.
        categoria_->setWordWrap(true);
        // Widgets of the other arrangement are still children of the card, so they have to be
        // hidden, or they would stay visible at their old place.
        heroStrip_->show();
        empresaChip_->show();
        activoPill_->hide();
        empresaBadge_->hide();
    } else {
        // A centred column: the active pill at the top end, then avatar,
        // name, category and the company badge.
        hl->addWidget(activoPill_, 0, Qt::AlignTrailing);
        hl->addWidget(avatarBox_, 0, Qt::AlignHCenter);
        hl->addWidget(nombre_);
        hl->addWidget(categoria_);
        hl->addWidget(empresaBadge_, 0, Qt::AlignHCenter);
        nombre_->setAlignment(Qt::AlignCenter);
        categoria_->setAlignment(Qt::AlignCenter);
        categoria_->setWordWrap(true);
        // The same exchange the other way round, for a card that was in the default arrangement
        // before.
        heroStrip_->hide();
        empresaChip_->hide();
        activoPill_->show();
        empresaBadge_->show();
    }
    // Read by paintEvent, hence the repaint.
    circles_ = !plain;
    update();
}

// Sets the texts of both arrangements, hidden ones included, so that place can swap them without a
// new translation.
void WorkerProfileHeader::retranslate(const QString& lang)
{
    camera_->setLabel(AppTexts::fotoDePerfil(lang));
    avatar_->setToolTip(AppTexts::fotoDePerfil(lang));
    heroStripText_->setText(AppTexts::perfilYAjustes(lang));
    activo_->setText(AppTexts::activo(lang));
    activoPill_->setText(AppTexts::activo(lang));
}

// Sets background, border, ring and text colour in each branch, since the same widgets go from
// skin to skin and would otherwise keep the last one's look. The texts of the name and category
// are white on the default gradient and take the page's text colour elsewhere.
void WorkerProfileHeader::applyTheme(const AppSkinPalette& p, bool dark, AppSkin skin, const QColor& brand,
                                     const QColor& text)
{
    // The company's gradient in the default skin, a silver one in titanium,
    // the surface in monochrome.
    QColor heroText = Qt::white;
    if (skin == AppSkin::defaultSkin) {
        const QColor violet = dark ? QColor::fromRgba(0xFF8F63EB) : ScreenStyle::kViolet;
        setGradient({ScreenStyle::mix(brand, Qt::white, dark ? 0.08 : 0.04), ScreenStyle::mix(brand, violet, 0.42),
                     ScreenStyle::mix(violet, QColor::fromRgba(0xFF5225B3), dark ? 0.24 : 0.16)});
        setBorder(QColor());
        avatar_->setRing(Qt::white, 3);
    } else if (skin == AppSkin::titanium) {
        setGradient(dark ? QList<QColor>{QColor(0x3A, 0x3F, 0x47), QColor(0x2A, 0x2E, 0x35), QColor(0x1F, 0x22, 0x28)}
                         : QList<QColor>{QColor(0xF4, 0xF5, 0xF7), QColor(0xE3, 0xE6, 0xEA), QColor(0xCF, 0xD3, 0xD9)});
        setBorder(p.border);
        heroText = text;
        avatar_->setRing(QColor(), 0);
    } else {
        // The empty list drops a gradient set by an earlier skin, leaving the plain fill.
        setGradient({});
        setFill(p.surface);
        setBorder(p.border);
        heroText = text;
        avatar_->setRing(QColor(), 0);
    }
    avatar_->setGradient(AppSkinTheme::premiumBrandGradient(p.accentStrong, dark, p, skin));
    const QString heroCss = QStringLiteral("color:%1;background:transparent;");
    nombre_->setStyleSheet(heroCss.arg(ScreenStyle::css(heroText)));
    // The category has the name's colour made partly transparent, at 0.85 in the default skin and
    // 0.7 in the others, so it reads as secondary.
    categoria_->setStyleSheet(
        heroCss.arg(ScreenStyle::css(ScreenStyle::withAlpha(heroText, skin == AppSkin::defaultSkin ? 0.85 : 0.7))));
    empresaChip_->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,46);border-radius:10px;"
                                               "padding:3px 10px;"));
    // The object name limits the rounded background to the strip itself, while the QLabel rule
    // reaches the labels inside it.
    heroStrip_->setStyleSheet(QStringLiteral("QWidget#heroStrip{background:rgba(255,255,255,36);border-radius:12px;}"
                                             "QLabel{color:white;background:transparent;}"));
    empresaBadge_->setStyleSheet(QStringLiteral("QWidget#empresaBadge{background:%1;border:1px solid %2;"
                                                "border-radius:14px;}"
                                                "QWidget#empresaLogoTile{background:white;border-radius:6px;}")
                                     .arg(ScreenStyle::css(ScreenStyle::withAlpha(p.accent, 0.10)), ScreenStyle::css(p.border)));
    empresaBadgeName_->setStyleSheet(heroCss.arg(ScreenStyle::css(text)));
    camera_->setBackground(Qt::white);
    camera_->setColor(skin == AppSkin::defaultSkin ? brand : p.accentStrong);
}

// Fills both arrangements with the same data, so either is ready when place shows it. An absent
// category hides its line only in the default skin.
void WorkerProfileHeader::setDatos(const QString& nombre, const QString& iniciales, const QString& categoria,
                                   const QString& empresa, const std::optional<QString>& logo,
                                   const std::optional<QString>& fotoUrl, AppSkin skin)
{
    nombre_->setText(nombre);
    categoria_->setText(categoria);
    // The plain header keeps the line even when there is no category.
    categoria_->setVisible(!categoria_->text().isEmpty() || skin != AppSkin::defaultSkin);
    empresaChip_->setText(empresa);
    empresaBadgeName_->setText(empresa);
    empresaLogoTile_->setVisible(logo.has_value());
    // An address already set is not set again. Without a logo the old one stays loaded, but its
    // tile is hidden.
    if (logo && empresaLogo_->url() != *logo)
        empresaLogo_->setUrl(*logo);
    // Both initials of the name, on the accent gradient while no photo shows.
    avatar_->setName(nombre);
    avatar_->setInitials(iniciales);
    // An empty address counts as no photo; clearing removes one shown before, so the initials come
    // back.
    if (fotoUrl && !fotoUrl->isEmpty())
        avatar_->setImageUrl(QUrl(*fotoUrl));
    else
        avatar_->clearImage();
}
