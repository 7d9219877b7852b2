/*
 * Shows the company's light and dark logos as two tiles and keeps the unsaved choice for each. A
 * click on a tile or its badge changes nothing here: it emits a signal with the variant, and the
 * receiver answers through choose() or markRemoved(). Those calls, like setStoredUrl() and
 * clear(), alter just the Logo record of that variant or of both. The tiles follow when refresh()
 * hands them the records, so it must come after any such change. A local file takes precedence
 * over a stored address.
 */
#include "screens/company/editar_empresa/logo_card.h"

#include "appearance/app_skin_palette.h"
#include "platform/app_info/data_location.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/focus_ring.h"
#include "widgets/layout/responsive_form_grid.h"
#include "widgets/network_image.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

using empresa_form::css;
using empresa_form::editLabel;

namespace {

// Holds one picker for the whole process, built on first use. It is returned by reference so that
// setPicker() can replace it for every card; the default opens the system's file dialog and gives
// an empty string when that is cancelled.
LogoCard::Picker& logoPicker()
{
    static LogoCard::Picker picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(context, QString(), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    };
    return picker;
}

// The red corner badge of a logo tile that removes the logo.
class LogoRemoveBadge : public QAbstractButton {
public:
    explicit LogoRemoveBadge(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(empresa_form::kRed);
        p.drawEllipse(QRectF(rect()));
        // The cross is centred: 6 px of margin on each side of a 12 px glyph fill the 24 px badge.
        AppIcons::paint(p, AppIcon::close, QRectF(6, 6, 12, 12), Qt::white);
        if (hasFocus())
            FocusRing::paint(p, QRectF(rect()), 12, Qt::white);
    }
};

// A logo slot's tile: the logo fitted inside with the remove badge on its
// corner, the add prompt when there is none, and the error placeholder when
// the logo does not load. A tap anywhere but the badge picks a file.
class LogoTile : public QAbstractButton {
public:
    enum class Shows { prompt, logo, loading, error };

    explicit LogoTile(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedHeight(110);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        remote_ = new NetworkImage(this);
        remote_->setFitInside(true);
        // Without this the image would swallow clicks on its area, and the tile beneath would not
        // emit clicked().
        remote_->setAttribute(Qt::WA_TransparentForMouseEvents);
        remote_->setPlaceholder([](QPainter&, const QRectF&) {});
        // Shares paintError() with the local file case, so a failed download and an unreadable
        // file look alike.
        remote_->setFallback([this](QPainter& p, const QRectF& area) { paintError(p, area); });
        remote_->hide();
        badge_ = new LogoRemoveBadge(this);
        badge_->hide();
        connect(remote_, &NetworkImage::stateChanged, this, [this] { update(); });
    }

    QAbstractButton* removeBadge() const
    {
        return badge_;
    }

    // The one call for what the tile shows: a chosen file not yet stored,
    // else the stored logo's address, else nothing.
    void setSource(const std::optional<QString>& localPath, const std::optional<QString>& url)
    {
        // Everything about the previous source is reset first, so a replaced or removed logo
        // leaves no picture or error behind.
        local_ = QPixmap();
        localMissing_ = false;
        hasLogo_ = false;
        // A path whose file has gone is passed over, and the tile falls back to the address, or to
        // the prompt if there is none.
        if (localPath && QFileInfo::exists(*localPath)) {
            hasLogo_ = true;
            local_ = QPixmap(*localPath);
            // The file exists but could not be read as an image. hasLogo_ stays true, so the tile
            // shows the error and still offers the badge to remove it.
            localMissing_ = local_.isNull();
            // Hiding the remote image is also the mark of local mode: shows() and paintEvent()
            // both test isHidden() to tell the two sources apart.
            remote_->hide();
            remote_->setUrl(QString());
        } else if (url && !url->trimmed().isEmpty()) {
            hasLogo_ = true;
            remote_->show();
            // Runs on every refresh of the form, so an unchanged address is left alone and the
            // picture already there is not set anew.
            if (remote_->url() != *url)
                remote_->setUrl(*url);
        } else {
            remote_->hide();
            remote_->setUrl(QString());
        }
        badge_->setVisible(hasLogo_);
        placeChildren();
        update();
    }

    Shows shows() const
    {
        if (!hasLogo_)
            return Shows::prompt;
        // isHidden() reports just the explicit hide() from setSource(). isVisible() would also be
        // false while the window is not yet on screen, and a remote logo would then be taken for a
        // local one.
        if (!remote_->isHidden()) {
            switch (remote_->state()) {
            case NetworkImage::State::Loaded:
                return Shows::logo;
            // Empty counts as an error here because this point is reached only with a logo whose
            // address is not blank.
            case NetworkImage::State::Failed:
            case NetworkImage::State::Empty:
                return Shows::error;
            case NetworkImage::State::Loading:
                return Shows::loading;
            }
        }
        return localMissing_ ? Shows::error : Shows::logo;
    }

    void setLook(const QColor& background, const QColor& border, const QColor& highlight, const QColor& header,
                 const QColor& prompt)
    {
        background_ = background;
        border_ = border;
        highlight_ = highlight;
        header_ = header;
        prompt_ = prompt;
        update();
    }
    void setTexts(const QString& add, const QString& error, const QString& remove)
    {
        add_ = add;
        error_ = error;
        // The badge has no text of its own, so the accessible name and tooltip are what tell the
        // user its purpose.
        badge_->setAccessibleName(remove);
        badge_->setToolTip(remove);
        update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractButton::resizeEvent(e);
        // The image and the badge are not in a layout, so each new size has to place them by hand.
        placeChildren();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Inset by 1 px because a pen is centred on its path: the 2 px edge of a filled tile
        // reaches 1 px outwards and would be cut off at the widget's border.
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(area, 14, 14);
        p.fillPath(path, background_);
        QColor edge = hasLogo_ ? highlight_ : border_;
        if (hasLogo_)
            edge.setAlphaF(edge.alphaF() * 0.5f);
        p.setPen(QPen(edge, hasLogo_ ? 2 : 1));
        p.drawPath(path);
        if (!hasLogo_) {
            // The add prompt: a plus in a circle over "Añadir".
            QColor icon = prompt_;
            icon.setAlphaF(0.5f);
            QColor text = prompt_;
            text.setAlphaF(0.75f);
            QFont f = font();
            f.setPixelSize(12);
            const QFontMetrics fm(f);
            // Centres icon, gap and text as one block. In a 110 px tile with text 15 px high the
            // block is 28 + 6 + 15 = 49, so it starts at 55 - 24.5 = 30.5 and the text follows 34
            // lower, at 64.5.
            const qreal top = area.center().y() - (28 + 6 + fm.height()) / 2.0;
            AppIcons::paint(p, AppIcon::addCircle, QRectF(area.center().x() - 14, top, 28, 28), icon);
            p.setFont(f);
            p.setPen(text);
            p.drawText(QRectF(area.left(), top + 34, area.width(), fm.height()), Qt::AlignCenter, add_);
        } else if (remote_->isHidden()) {
            if (local_.isNull()) {
                paintError(p, area);
            } else {
                // A radius of 13 on a path 1 px further in runs parallel to the tile's radius of
                // 14, so square image corners do not cover the edge.
                QPainterPath clip;
                clip.addRoundedRect(area.adjusted(1, 1, -1, -1), 13, 13);
                p.setClipPath(clip);
                const QSizeF source = local_.deviceIndependentSize();
                // The smaller ratio keeps the proportions, with 4 px free on each side. A tile of
                // 260 by 110 leaves 250 by 100: a 500 by 100 logo is scaled by 0.5 to 250 by 50,
                // while a 50 by 50 one grows by 2 to 100 by 100. The null check above rules out a
                // division by zero.
                const qreal scale =
                    std::min((area.width() - 8) / source.width(), (area.height() - 8) / source.height());
                const QSizeF shown = source * scale;
                // The target is in logical units but the source rectangle is in the pixmap's own
                // pixels, hence size() here and deviceIndependentSize() for the scale.
                p.drawPixmap(QRectF(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                                    shown.width(), shown.height()),
                             local_, QRectF(QPointF(0, 0), local_.size()));
            }
        }
        if (hasFocus())
            FocusRing::paint(p, area, 14, highlight_);
    }

private:
    void placeChildren()
    {
        remote_->setGeometry(rect().adjusted(4, 4, -4, -4));
        // The badge sits in the trailing corner: at a width of 260 its left edge is 260 - 24 - 6 =
        // 230, and in right-to-left layouts it moves to 6.
        const int x = layoutDirection() == Qt::RightToLeft ? 6 : width() - badge_->width() - 6;
        badge_->move(x, 6);
        badge_->raise();
    }
    void paintError(QPainter& p, const QRectF& area) const
    {
        QFont f = font();
        f.setPixelSize(10);
        const QFontMetrics fm(f);
        // Same centring as the prompt, with a 24 px icon and a gap of 4, so the text begins 28
        // below the top.
        const qreal top = area.center().y() - (24 + 4 + fm.height()) / 2.0;
        AppIcons::paint(p, AppIcon::image, QRectF(area.center().x() - 12, top, 24, 24), header_);
        p.setFont(f);
        p.setPen(header_);
        p.drawText(QRectF(area.left() + 4, top + 28, area.width() - 8, fm.height()), Qt::AlignCenter, error_);
    }

    NetworkImage* remote_;
    LogoRemoveBadge* badge_;
    QPixmap local_;
    bool localMissing_ = false;
    bool hasLogo_ = false;
    QColor background_ = Qt::white;
    QColor border_ = Qt::lightGray;
    QColor highlight_ = QColor::fromRgba(0xFF6D39D9);
    QColor header_ = Qt::gray;
    QColor prompt_ = Qt::black;
    QString add_;
    QString error_;
};

}  // namespace

LogoCard::LogoCard(QWidget* parent) : AppCard(parent)
{
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    setPadding(16);
    contentLayout()->setSpacing(0);
    auto* info = new QWidget(this);
    // applyTheme() uses this name as its style selector, so the two must change together; the
    // attribute below has the widget paint the styled background.
    info->setObjectName(QStringLiteral("logosInfoStrip"));
    info->setAttribute(Qt::WA_StyledBackground);
    infoStrip_ = info;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(10, 10, 10, 10);
    infoRow->setSpacing(8);
    infoIcon_ = new AppIconView(AppIcon::info, 14, Qt::gray, info);
    infoRow->addWidget(infoIcon_, 0, Qt::AlignTop);
    info_ = editLabel(info);
    infoRow->addWidget(info_, 1);
    contentLayout()->addWidget(info);
    contentLayout()->addSpacing(16);
    contentLayout()->addWidget(new ResponsiveFormGrid({logoSlot(false), logoSlot(true)}, 260, this));
    contentLayout()->addSpacing(12);
    note_ = editLabel(this);
    contentLayout()->addWidget(note_);
}

QWidget* LogoCard::logoSlot(bool isDark)
{
    // A header (sun or moon and the variant's name) over the tile.
    auto* slot = new QWidget();
    slot->setObjectName(isDark ? QStringLiteral("logoDark") : QStringLiteral("logoLight"));
    auto* l = new QVBoxLayout(slot);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(4);
    auto* icon = new AppIconView(isDark ? AppIcon::moon : AppIcon::sun, 14, Qt::gray, slot);
    head->addWidget(icon);
    auto* name = editLabel(slot);
    // editLabel() turns wrapping on; the header goes back to a single line.
    name->setWordWrap(false);
    head->addWidget(name, 1);
    l->addLayout(head);
    auto* tile = new LogoTile(slot);
    tile->setObjectName(isDark ? QStringLiteral("tileDark") : QStringLiteral("tileLight"));
    connect(tile, &QAbstractButton::clicked, this, [this, isDark] { emit pickRequested(isDark); });
    connect(tile->removeBadge(), &QAbstractButton::clicked, this, [this, isDark] { emit removeRequested(isDark); });
    l->addWidget(tile);
    // retranslate(), applyTheme() and refresh() use these pointers without a null check, which
    // holds because the constructor builds both slots.
    SlotParts& parts = isDark ? dark_ : light_;
    parts.icon = icon;
    parts.title = name;
    parts.tile = tile;
    return slot;
}

QAbstractButton* LogoCard::tile(bool isDark) const
{
    return (isDark ? dark_ : light_).tile;
}

LogoCard::Shows LogoCard::shows(bool isDark) const
{
    // The cast is sound because logoSlot() puts nothing but a LogoTile into the slot. The tile's
    // class is local to this file, so its states are mapped one by one to the card's public ones.
    switch (static_cast<const LogoTile*>(tile(isDark))->shows()) {
    case LogoTile::Shows::prompt:
        return Shows::prompt;
    case LogoTile::Shows::logo:
        return Shows::logo;
    case LogoTile::Shows::loading:
        return Shows::loading;
    case LogoTile::Shows::error:
        break;
    }
    return Shows::error;
}

void LogoCard::setPicker(Picker picker)
{
    logoPicker() = std::move(picker);
}

QString LogoCard::pickFile(QWidget* context)
{
    return logoPicker()(context);
}

QString LogoCard::workFolder()
{
    // Inside the program's data folder (KALVENTO_DATA_DIR when set), where
    // the image cache may show them from.
    return platform::pickedImagesFolder();
}

void LogoCard::setStoredUrl(bool isDark, const std::optional<QString>& url)
{
    (isDark ? darkLogo_ : lightLogo_).url = url;
}

void LogoCard::choose(bool isDark, const QString& copy)
{
    // The card deletes the file at localPath when it is replaced or removed, so `copy` must be a
    // working copy and not the user's original. It must also differ from the path already held,
    // which is deleted before the new one is stored.
    Logo& logo = isDark ? darkLogo_ : lightLogo_;
    if (logo.localPath)
        QFile::remove(*logo.localPath);
    logo.localPath = copy;
    // Choosing a file supersedes both the stored address and an earlier removal.
    logo.url.reset();
    logo.eliminado = false;
}

void LogoCard::markRemoved(bool isDark)
{
    Logo& logo = isDark ? darkLogo_ : lightLogo_;
    if (logo.localPath)
        QFile::remove(*logo.localPath);
    logo.localPath.reset();
    logo.url.reset();
    // Tells the save to remove the stored logo. Without the flag the record would equal that of a
    // company that has no logo.
    logo.eliminado = true;
}

void LogoCard::clear()
{
    // Drops the records alone; files they pointed to stay on disk, unlike in choose() and
    // markRemoved().
    lightLogo_ = {};
    darkLogo_ = {};
}

void LogoCard::refresh()
{
    static_cast<LogoTile*>(light_.tile)->setSource(lightLogo_.localPath, lightLogo_.url);
    static_cast<LogoTile*>(dark_.tile)->setSource(darkLogo_.localPath, darkLogo_.url);
}

void LogoCard::retranslate(const QString& lang)
{
    info_->setText(AppTexts::medidasRecomendadas(lang));
    note_->setText(AppTexts::infoLogo(lang));
    light_.title->setText(AppTexts::modoClaroTexto(lang));
    dark_.title->setText(AppTexts::modoOscuroTexto(lang));
    // Must run after the two titles are set: each badge's text is built from its slot's title,
    // which would otherwise still be in the previous language.
    for (const SlotParts* slot : {&light_, &dark_})
        static_cast<LogoTile*>(slot->tile)
            ->setTexts(AppTexts::anadir(lang), AppTexts::errorCargarImagen(lang),
                       AppTexts::quitar(lang) + QStringLiteral(" · ") + slot->title->text());
    light_.tile->setAccessibleName(AppTexts::logoModoClaro(lang));
    dark_.tile->setAccessibleName(AppTexts::logoModoOscuro(lang));
}

void LogoCard::applyTheme(const AppSkinPalette& pal, bool dark)
{
    // A small note on the accent container, the slots' headers in the
    // secondary colour, each tile on the background it is made for.
    const QColor secondary = dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    infoStrip_->setStyleSheet(
        QStringLiteral("QWidget#logosInfoStrip{background:%1;border:1px solid %2;border-radius:10px;}")
            .arg(pal.accentContainer.name(QColor::HexArgb), pal.border.name(QColor::HexArgb)));
    infoIcon_->setColor(pal.textPrimary);
    info_->setStyleSheet(css(secondary, 11, 400));
    note_->setStyleSheet(
        QStringLiteral("QLabel{color:%1;font-size:11px;background:transparent;}").arg(secondary.name()));
    for (SlotParts* slot : {&light_, &dark_}) {
        slot->icon->setColor(secondary);
        slot->title->setStyleSheet(css(secondary, 12, 600));
        // The light tile keeps a fixed pale background and dark prompt under every skin, so a logo
        // is judged on a light ground; the dark tile follows the palette passed in.
        const bool isDarkSlot = slot == &dark_;
        static_cast<LogoTile*>(slot->tile)
            ->setLook(isDarkSlot ? pal.background : QColor::fromRgba(0xFFF5F5F7), pal.border, pal.highlight, secondary,
                      isDarkSlot ? pal.textPrimary : QColor::fromRgba(0xFF111827));
    }
}
