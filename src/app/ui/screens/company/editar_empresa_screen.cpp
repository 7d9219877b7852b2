#include "screens/company/editar_empresa_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "providers/appearance_scope.h"
#include "responsive/responsive_builder.h"
#include "screens/company/device_position_card.h"
#include "screens/company/record_cleanup_panel.h"
#include "screens/maps/mapa_selector_screen_args.h"
#include "services/access_policy.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/choice_sheet.h"
#include "widgets/color_picker.h"
#include "widgets/empty_state.h"
#include "widgets/focus_ring.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/layout/responsive_form_grid.h"
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/sheet_panel.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toggle_switch.h"
#include "widgets/unsaved_changes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kEditRed = QColor::fromRgba(0xFFEF4444);
const QColor kEditGreen = QColor::fromRgba(0xFF22C55E);
const QColor kEditBlue = QColor::fromRgba(0xFF3B82F6);
const QColor kEditOrange = QColor::fromRgba(0xFFF59E0B);

EditarEmpresaScreen::LogoPicker& logoPicker()
{
    static EditarEmpresaScreen::LogoPicker picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(context, QString(), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    };
    return picker;
}

// Inside the program's data folder (KALVENTO_DATA_DIR when set), where the
// image cache may show them from.
QString logoWorkFolder()
{
    return platform::pickedImagesFolder();
}

// A round swatch of the company colour.
class ColorDot : public QWidget {
public:
    explicit ColorDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(52, 52);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

// The preview strip of the company gradient.
class GradientStrip : public QLabel {
public:
    explicit GradientStrip(QWidget* parent) : QLabel(parent)
    {
        setFixedHeight(52);
        setAlignment(Qt::AlignCenter);
    }
    QColor start;
    QColor end;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QLinearGradient g(rect().topLeft(), rect().topRight());
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            g.setColorAt(0, rtl ? end : start);
            g.setColorAt(1, rtl ? start : end);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 16, 16);
            p.fillPath(path, g);
        }
        QLabel::paintEvent(e);
    }
};

// A row that is a button: title over subtitle, a chevron at the end. As
// tall as its texts need at its width (a button's own hint knows nothing of
// the labels inside it).
class RowButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override
    {
        return layout() && layout()->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        return std::max(minimumHeight(), layout() ? layout()->totalHeightForWidth(width) : 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus() && !underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette().color(QPalette::WindowText);
        tint.setAlphaF(0.06);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, tint);
    }
};

QLabel* editLabel(QWidget* parent, const QString& objectName = {})
{
    // Stored and typed values go into these labels: never read as markup.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

QString css(const QColor& color, int size, int weight)
{
    return QStringLiteral("QLabel{color:%1;font-size:%2px;font-weight:%3;background:transparent;}")
        .arg(color.name(QColor::HexArgb))
        .arg(size)
        .arg(weight);
}

QString tintBox(const QColor& color, int radius)
{
    QColor fill = color;
    fill.setAlphaF(0.1);
    QColor border = color;
    border.setAlphaF(0.3);
    return QStringLiteral("background:%1;border:1px solid %2;border-radius:%3px;")
        .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb))
        .arg(radius);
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
        p.setBrush(kEditRed);
        p.drawEllipse(QRectF(rect()));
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
        remote_->setAttribute(Qt::WA_TransparentForMouseEvents);
        remote_->setPlaceholder([](QPainter&, const QRectF&) {});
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
        local_ = QPixmap();
        localMissing_ = false;
        hasLogo_ = false;
        if (localPath && QFileInfo::exists(*localPath)) {
            hasLogo_ = true;
            local_ = QPixmap(*localPath);
            localMissing_ = local_.isNull();
            remote_->hide();
            remote_->setUrl(QString());
        } else if (url && !url->trimmed().isEmpty()) {
            hasLogo_ = true;
            remote_->show();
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
        if (!remote_->isHidden()) {
            switch (remote_->state()) {
            case NetworkImage::State::Loaded:
                return Shows::logo;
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
        badge_->setAccessibleName(remove);
        badge_->setToolTip(remove);
        update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractButton::resizeEvent(e);
        placeChildren();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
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
            const qreal top = area.center().y() - (28 + 6 + fm.height()) / 2.0;
            AppIcons::paint(p, AppIcon::addCircle, QRectF(area.center().x() - 14, top, 28, 28), icon);
            p.setFont(f);
            p.setPen(text);
            p.drawText(QRectF(area.left(), top + 34, area.width(), fm.height()), Qt::AlignCenter, add_);
        } else if (remote_->isHidden()) {
            if (local_.isNull()) {
                paintError(p, area);
            } else {
                QPainterPath clip;
                clip.addRoundedRect(area.adjusted(1, 1, -1, -1), 13, 13);
                p.setClipPath(clip);
                const QSizeF source = local_.deviceIndependentSize();
                const qreal scale =
                    std::min((area.width() - 8) / source.width(), (area.height() - 8) / source.height());
                const QSizeF shown = source * scale;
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
        const int x = layoutDirection() == Qt::RightToLeft ? 6 : width() - badge_->width() - 6;
        badge_->move(x, 6);
        badge_->raise();
    }
    void paintError(QPainter& p, const QRectF& area) const
    {
        QFont f = font();
        f.setPixelSize(10);
        const QFontMetrics fm(f);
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

// The sheet that shows a chosen logo before it is used: on the background
// of its variant, with the recommended sizes; "Usar esta" answers true.
class LogoPreviewSheet : public QWidget {
public:
    LogoPreviewSheet(const QString& path, bool isDark, const AppSkinPalette& pal, bool darkTheme, const QString& lang)
    {
        setObjectName(QStringLiteral("logoPreviewSheet"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* panel = new SheetPanel(pal.surface, 24, true, pal.border, this);
        outer->addWidget(panel);
        QVBoxLayout* col = panel->contentLayout();
        col->setContentsMargins(24, 20, 24, 40);
        col->setSpacing(0);
        const QColor primary = darkTheme ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
        auto* title = new QLabel(isDark ? AppTexts::logoModoOscuro(lang) : AppTexts::logoModoClaro(lang), panel);
        title->setObjectName(QStringLiteral("previewTitle"));
        title->setStyleSheet(css(primary, 18, 700));
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        col->addSpacing(20);
        auto* box = new QLabel(panel);
        box->setObjectName(QStringLiteral("previewBox"));
        box->setFixedSize(180, 180);
        box->setAlignment(Qt::AlignCenter);
        const QColor boxFill = isDark ? pal.background : QColor::fromRgba(0xFFF5F5F7);
        box->setStyleSheet(QStringLiteral("QLabel#previewBox{background:%1;border:1px solid %2;border-radius:20px;}")
                               .arg(boxFill.name(), pal.border.name(QColor::HexArgb)));
        const QPixmap image(path);
        if (!image.isNull()) {
            box->setPixmap(image.scaled(QSize(160, 160), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            // The error placeholder, in grey.
            QPixmap placeholder(QSize(160, 60));
            placeholder.fill(Qt::transparent);
            QPainter p(&placeholder);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor grey = QColor::fromRgba(0xFF9E9E9E);
            AppIcons::paint(p, AppIcon::image, QRectF(68, 4, 24, 24), grey);
            QFont f = font();
            f.setPixelSize(10);
            p.setFont(f);
            p.setPen(grey);
            p.drawText(QRectF(0, 32, 160, 20), Qt::AlignCenter, AppTexts::errorCargarImagen(lang));
            p.end();
            box->setPixmap(placeholder);
        }
        col->addWidget(box, 0, Qt::AlignHCenter);
        col->addSpacing(8);
        auto* caption =
            new QLabel(isDark ? AppTexts::logoOscuroPreview(lang) : AppTexts::logoClaroPreview(lang), panel);
        caption->setStyleSheet(css(QColor::fromRgba(0xFF9E9E9E), 12, 400));
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        col->addWidget(caption);
        col->addSpacing(16);
        auto* pill = new QWidget(panel);
        pill->setObjectName(QStringLiteral("previewPill"));
        pill->setAttribute(Qt::WA_StyledBackground);
        pill->setStyleSheet(QStringLiteral("QWidget#previewPill{background:%1;border:1px solid %2;border-radius:8px;}")
                                .arg(pal.accentContainer.name(QColor::HexArgb), pal.border.name(QColor::HexArgb)));
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(8, 8, 8, 8);
        pillRow->setSpacing(6);
        const QColor highlight = AppTheme::readableText(pal.highlight, pal.surface);
        pillRow->addWidget(new AppIconView(AppIcon::info, 12, highlight, pill));
        auto* sizes = new QLabel(AppTexts::medidasRecomendadas(lang), pill);
        sizes->setWordWrap(true);
        sizes->setStyleSheet(css(highlight, 10, 500));
        pillRow->addWidget(sizes, 1);
        col->addWidget(pill);
        col->addSpacing(24);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(12);
        auto* cancel = new QPushButton(AppTexts::cancelar(lang), panel);
        cancel->setObjectName(QStringLiteral("cancelPreview"));
        cancel->setFlat(true);
        cancel->setMinimumHeight(52);
        cancel->setCursor(Qt::PointingHandCursor);
        cancel->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:14px;"
                                             "color:%3;font-size:16px;font-weight:600;padding:0 12px;}")
                                  .arg(pal.surfaceMuted.name(), pal.border.name(QColor::HexArgb), primary.name()));
        const AppTheme::ReadableFill use = AppTheme::readableFill(pal.accentStrong);
        auto* confirm = new QPushButton(AppTexts::usarEsta(lang), panel);
        confirm->setObjectName(QStringLiteral("usarEsta"));
        confirm->setFlat(true);
        confirm->setMinimumHeight(52);
        confirm->setCursor(Qt::PointingHandCursor);
        confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:14px;color:%2;"
                                              "font-size:16px;font-weight:700;padding:0 12px;}")
                                   .arg(AppTheme::css(use.fill), AppTheme::css(use.text)));
        auto* shadow = new QGraphicsDropShadowEffect(confirm);
        shadow->setColor(pal.shadow);
        shadow->setOffset(0, 3);
        shadow->setBlurRadius(10);
        confirm->setGraphicsEffect(shadow);
        buttons->addWidget(cancel, 1);
        buttons->addWidget(confirm, 1);
        col->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this, false); });
        connect(confirm, &QPushButton::clicked, this, [this] { closeRoute(this, true); });
        setFocusProxy(confirm);
    }
};

QList<AppDialog::Action> cancelSaveActions(const QString& lang)
{
    return {{AppTexts::cancelar(lang), false, {}}, {AppTexts::guardar(lang), true, {}}};
}

// The current language is marked.
QList<AppDialog::Action> languageActions(const QString& current)
{
    const auto mark = [&](const QString& code, const QString& text) {
        return code == current ? QStringLiteral("✓ ") + text : text;
    };
    return {{mark(QStringLiteral("es"), QStringLiteral("🇪🇸 Español")), QStringLiteral("es"), {}},
            {mark(QStringLiteral("en"), QStringLiteral("🇬🇧 English")), QStringLiteral("en"), {}}};
}

}  // namespace

void EditarEmpresaScreen::setLogoPicker(LogoPicker picker)
{
    logoPicker() = std::move(picker);
}

EditarEmpresaScreen::EditarEmpresaScreen(const EditarEmpresaScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      embedded_(args.embedded)
{
    setObjectName(QStringLiteral("EditarEmpresaScreen"));
    if (args.onGuardado)
        connect(this, &EditarEmpresaScreen::guardado, this, args.onGuardado);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!embedded_) {
        bar_ = new AppBar(QString(), this);
        bar_->setBackVisible(true);
        // Changes only the full save stores are not dropped without a word.
        bar_->setBackHandler([this] { async::reportingFailures(salir()); });
        barSave_ = bar_->addAction(AppIcon::download, QString());
        barSave_->setObjectName(QStringLiteral("barSave"));
        connect(barSave_, &QAbstractButton::clicked, this, [this] {
            if (!guardando_ && hasPendingChanges()) {
                async::reportingFailures(_guardar());
            }
        });
        col->addWidget(bar_);
    }
    stack_ = new QStackedWidget(this);
    lock_ = new EmptyState(AppIcon::shieldExclamation, QString(), QString(), stack_);
    lock_->setObjectName(QStringLiteral("lockPage"));
    failed_ = new EmptyState(AppIcon::warning, QString(), QString(), stack_);
    failed_->setObjectName(QStringLiteral("loadFailed"));
    connect(failed_, &EmptyState::actionTriggered, this, [this] { async::reportingFailures(load()); });
    auto* loading = new QWidget(stack_);
    auto* ll = new QVBoxLayout(loading);
    ll->addStretch(1);
    ll->addWidget(new ProgressSpinner(loading, QColor::fromRgba(0xFF6D39D9), 36, 3), 0, Qt::AlignCenter);
    ll->addStretch(1);
    loading_ = loading;
    form_ = buildForm();
    stack_->addWidget(lock_);
    stack_->addWidget(failed_);
    stack_->addWidget(loading_);
    stack_->addWidget(form_);
    col->addWidget(stack_, 1);
    showPage(Page::locked);
    retranslate();
    applyTheme();
}

QWidget* EditarEmpresaScreen::settingsRow(const QString& objectName, AppIcon icon, QLabel** title, QLabel** subtitle,
                                          std::function<void()> onTap)
{
    // An icon tile, the title over what is set, and a chevron, lined up with
    // the cleanup rows further down the card.
    auto* row = new RowButton(nullptr);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(12);
    auto* badge = new AppIconView(icon, 40, Qt::gray, row);
    badge->setObjectName(QStringLiteral("rowBadge"));
    badge->setFixedSize(40, 40);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowBadges_.append(badge);
    h->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    *title = editLabel(row);
    *subtitle = editLabel(row);
    (*title)->setAttribute(Qt::WA_TransparentForMouseEvents);
    (*subtitle)->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(*title);
    texts->addWidget(*subtitle);
    h->addLayout(texts, 1);
    auto* chevron = new AppIconView(AppIcon::chevronRight, 18, Qt::gray, row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(chevron);
    row->setMinimumHeight(56);
    connect(row, &QPushButton::clicked, this, std::move(onTap));
    return row;
}

QWidget* EditarEmpresaScreen::logoSlot(bool isDark)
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
    name->setWordWrap(false);
    head->addWidget(name, 1);
    l->addLayout(head);
    auto* tile = new LogoTile(slot);
    tile->setObjectName(isDark ? QStringLiteral("tileDark") : QStringLiteral("tileLight"));
    connect(tile, &QAbstractButton::clicked, this,
            [this, isDark] { async::reportingFailures(_seleccionarLogo(isDark)); });
    connect(tile->removeBadge(), &QAbstractButton::clicked, this, [this, isDark] { _marcarLogoComoEliminado(isDark); });
    l->addWidget(tile);
    LogoSlotParts& parts = isDark ? darkSlot_ : lightSlot_;
    parts.icon = icon;
    parts.title = name;
    parts.tile = tile;
    return slot;
}

QWidget* EditarEmpresaScreen::logoTile(bool isDark) const
{
    return (isDark ? darkSlot_ : lightSlot_).tile;
}

EditarEmpresaScreen::LogoShows EditarEmpresaScreen::logoShows(bool isDark) const
{
    switch (static_cast<const LogoTile*>((isDark ? darkSlot_ : lightSlot_).tile)->shows()) {
    case LogoTile::Shows::prompt:
        return LogoShows::prompt;
    case LogoTile::Shows::logo:
        return LogoShows::logo;
    case LogoTile::Shows::loading:
        return LogoShows::loading;
    case LogoTile::Shows::error:
        break;
    }
    return LogoShows::error;
}

QWidget* EditarEmpresaScreen::buildForm()
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget();
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 48);
    col->setSpacing(12);
    const auto section = [&](AppIcon icon) {
        auto* row = new QHBoxLayout();
        row->addWidget(new AppIconView(icon, 18, QColor::fromRgba(0xFF6D39D9), body));
        auto* t = editLabel(body);
        sectionTitles_ << t;
        row->addWidget(t, 1);
        col->addSpacing(6);
        col->addLayout(row);
    };
    const auto card = [&]() {
        auto* c = new AppCard(body);
        c->setRadius(16);
        c->setPadding(18);
        c->contentLayout()->setSpacing(12);
        cards_ << c;
        return c;
    };

    // Logos.
    section(AppIcon::image);
    auto* logos = card();
    logos->setPadding(16);
    logos->contentLayout()->setSpacing(0);
    auto* info = new QWidget(logos);
    info->setObjectName(QStringLiteral("logosInfoStrip"));
    info->setAttribute(Qt::WA_StyledBackground);
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(10, 10, 10, 10);
    infoRow->setSpacing(8);
    logosInfoIcon_ = new AppIconView(AppIcon::info, 14, Qt::gray, info);
    infoRow->addWidget(logosInfoIcon_, 0, Qt::AlignTop);
    logosInfo_ = editLabel(info);
    infoRow->addWidget(logosInfo_, 1);
    logos->contentLayout()->addWidget(info);
    logos->contentLayout()->addSpacing(16);
    logos->contentLayout()->addWidget(new ResponsiveFormGrid({logoSlot(false), logoSlot(true)}, 260, logos));
    logos->contentLayout()->addSpacing(12);
    logosNote_ = editLabel(logos);
    logos->contentLayout()->addWidget(logosNote_);
    col->addWidget(logos);

    // Colour.
    section(AppIcon::paintbrush);
    auto* colorCard = new RowButton(body);
    colorCard->setObjectName(QStringLiteral("colorCard"));
    colorCard->setFlat(true);
    colorCard->setCursor(Qt::PointingHandCursor);
    colorCard->setMinimumHeight(76);
    auto* colorRow = new QHBoxLayout(colorCard);
    colorRow->setContentsMargins(18, 12, 18, 12);
    auto* dot = new ColorDot(colorCard);
    colorDot_ = dot;
    colorRow->addWidget(dot);
    auto* colorTexts = new QVBoxLayout();
    colorTitle_ = editLabel(colorCard);
    colorHex_ = editLabel(colorCard, QStringLiteral("colorHex"));
    colorTexts->addWidget(colorTitle_);
    colorTexts->addWidget(colorHex_);
    colorRow->addLayout(colorTexts, 1);
    colorRow->addWidget(new AppIconView(AppIcon::chevronRight, 18, Qt::gray, colorCard));
    for (QWidget* w : colorCard->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(colorCard, &QPushButton::clicked, this, [this] { async::reportingFailures(_abrirColorPicker()); });
    auto* colorHolder = card();
    colorHolder->setPadding(0);
    colorHolder->contentLayout()->addWidget(colorCard);
    col->addWidget(colorHolder);
    preview_ = new GradientStrip(body);
    col->addWidget(preview_);

    // Company details.
    section(AppIcon::building);
    auto* datos = card();
    nombre_ = new AppTextField();
    nombre_->setObjectName(QStringLiteral("nombreField"));
    email_ = new AppTextField();
    email_->setObjectName(QStringLiteral("emailField"));
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(nombre_, &AppTextField::submitted, this, [this] { email_->lineEdit()->setFocus(); });
    datos->contentLayout()->addWidget(new ResponsiveFormGrid({nombre_, email_}, 280, datos));
    col->addWidget(datos);

    // Access code and zone.
    auto* codeCard = card();
    codeCard->setObjectName(QStringLiteral("codigoCard"));
    // A header as the zone's: a badge, the title and what it is for.
    auto* codeHead = new QHBoxLayout();
    codeHead->setSpacing(12);
    codigoBadge_ = new AppIconView(AppIcon::key, 42, Qt::gray, codeCard);
    codeHead->addWidget(codigoBadge_, 0, Qt::AlignTop);
    auto* codeTexts = new QVBoxLayout();
    codeTexts->setSpacing(2);
    codigoTitle_ = editLabel(codeCard);
    codigoInfo_ = editLabel(codeCard);
    codeTexts->addWidget(codigoTitle_);
    codeTexts->addWidget(codigoInfo_);
    codeHead->addLayout(codeTexts, 1);
    codeCard->contentLayout()->addLayout(codeHead);
    auto* previewBox = new QWidget(codeCard);
    previewBox->setObjectName(QStringLiteral("codigoPreviewBox"));
    auto* pb = new QVBoxLayout(previewBox);
    codigoPreviewLabel_ = editLabel(previewBox);
    codigoPreview_ = editLabel(previewBox, QStringLiteral("codigoPreview"));
    pb->addWidget(codigoPreviewLabel_);
    pb->addWidget(codigoPreview_);
    codeCard->contentLayout()->addWidget(previewBox);
    codigo_ = new AppTextField();
    codigo_->setObjectName(QStringLiteral("codigoField"));
    codeCard->contentLayout()->addWidget(codigo_);
    codigoDescripcion_ = editLabel(codeCard);
    codigoDescripcion_->setObjectName(QStringLiteral("codigoDescripcion"));
    codeCard->contentLayout()->addWidget(codigoDescripcion_);

    auto* zoneCard = card();
    zoneCard->setObjectName(QStringLiteral("zonaCard"));
    auto* zoneHead = new QHBoxLayout();
    zoneHead->setSpacing(12);
    zonaBadge_ = new AppIconView(AppIcon::pin, 42, Qt::gray, zoneCard);
    zoneHead->addWidget(zonaBadge_, 0, Qt::AlignTop);
    auto* zoneTexts = new QVBoxLayout();
    zoneTexts->setSpacing(4);
    // The title and its status pill on one line (the pill wraps below on
    // a narrow card), the subtitle under them.
    auto* zoneTitleRow = new FlowLayout(nullptr, 8);
    zonaTitle_ = editLabel(zoneCard);
    zonaTitle_->setWordWrap(false);
    zoneTitleRow->addWidget(zonaTitle_);
    zonaChip_ = new StateChip(QString(), StateChip::Tone::warning, zoneCard);
    zonaChip_->setObjectName(QStringLiteral("zonaChip"));
    zoneTitleRow->addWidget(zonaChip_);
    zoneTexts->addLayout(zoneTitleRow);
    zonaSubtitle_ = editLabel(zoneCard, QStringLiteral("zonaSubtitle"));
    zoneTexts->addWidget(zonaSubtitle_);
    zoneHead->addLayout(zoneTexts, 1);
    zoneCard->contentLayout()->addLayout(zoneHead);
    zonaDetail_ = editLabel(zoneCard, QStringLiteral("zonaDetail"));
    zonaDetail_->setContentsMargins(12, 10, 12, 10);
    zoneCard->contentLayout()->addWidget(zonaDetail_);
    zonaButton_ = new BrandButton(BrandButton::Style::gradient, zoneCard);
    zonaButton_->setObjectName(QStringLiteral("zonaButton"));
    zonaButton_->setFixedButtonHeight(48);
    zonaButton_->setIconGlyph(AppIcon::pin);
    connect(zonaButton_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_abrirMapaSelector()); });
    // Absent while the zone picker is not part of this build.
    zonaButton_->setVisible(AppRoutes::has<MapaSelectorScreenArgs>());
    zoneCard->contentLayout()->addWidget(zonaButton_);
    zoneCard->contentLayout()->addStretch(1);
    // Side by side on desktop widths (code to zone as 7 to 13), stacked
    // on narrower ones; see layoutForWidth().
    auto* codeZone = new QWidget(body);
    codeZone->setObjectName(QStringLiteral("codeZoneRow"));
    codeZoneLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, codeZone);
    codeZoneLayout_->setContentsMargins(0, 0, 0, 0);
    codeZoneLayout_->setSpacing(16);
    codeZoneLayout_->addWidget(codeCard, 7);
    codeZoneLayout_->addWidget(zoneCard, 13);
    col->addSpacing(6);
    col->addWidget(codeZone);
    devicePosition_ = new DevicePositionCard(empresa_, body);
    connect(devicePosition_, &DevicePositionCard::mensaje, this, &EditarEmpresaScreen::snack);
    col->addWidget(devicePosition_);

    // Administrator settings: the title carries its own gear ("⚙️ "), so
    // the glyph before it is the sliders, not a second gear.
    section(AppIcon::sliders);
    auto* admin = card();
    admin->setObjectName(QStringLiteral("adminCard"));
    admin->contentLayout()->setSpacing(4);
    admin->contentLayout()->addWidget(settingsRow(QStringLiteral("rowNombreAdmin"), AppIcon::person, &adminNameTitle_,
                                                  &adminNameValue_,
                                                  [this] { async::reportingFailures(_editarNombreAdmin()); }));
    admin->contentLayout()->addWidget(settingsRow(QStringLiteral("rowIdioma"), AppIcon::globe, &langTitle_, &langValue_,
                                                  [this] { async::reportingFailures(_seleccionarIdiomaReportes()); }));
    auto* autoRow = new QHBoxLayout();
    autoRow->setContentsMargins(12, 8, 12, 0);
    autoRow->setSpacing(12);
    auto* mail = new AppIconView(AppIcon::envelope, 40, kEditBlue, admin);
    mail->setFixedSize(40, 40);
    mail->setBackdrop(QColor(kEditBlue.red(), kEditBlue.green(), kEditBlue.blue(), 38));
    autoRow->addWidget(mail, 0, Qt::AlignTop);
    auto* autoTexts = new QVBoxLayout();
    autoTitle_ = editLabel(admin);
    autoSummary_ = editLabel(admin, QStringLiteral("autoSummary"));
    autoTexts->addWidget(autoTitle_);
    autoTexts->addWidget(autoSummary_);
    autoRow->addLayout(autoTexts, 1);
    autoSwitch_ = new ToggleSwitch(admin);
    autoSwitch_->setObjectName(QStringLiteral("autoSwitch"));
    connect(autoSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        report_.envioAutomatico = on;
        updateForm();
        async::reportingFailures(_guardarAdminSettings());
    });
    autoRow->addWidget(autoSwitch_, 0, Qt::AlignTop);
    admin->contentLayout()->addLayout(autoRow);
    auto* cycle = new QHBoxLayout();
    // Indented under the row's texts, past the icon tile.
    cycle->setContentsMargins(64, 0, 12, 8);
    const auto pill = [&](const QString& name, std::function<QCoro::Task<>()> action) {
        auto* b = new QPushButton(admin);
        b->setObjectName(name);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [action] { async::reportingFailures(action()); });
        cycle->addWidget(b);
        return b;
    };
    dayButton_ = pill(QStringLiteral("dayButton"), [this] { return _seleccionarDiaEnvio(); });
    timeButton_ = pill(QStringLiteral("timeButton"), [this] { return _seleccionarHoraEnvio(); });
    zoneButton_ = pill(QStringLiteral("zoneButton"), [this] { return _seleccionarTimezone(); });
    cycle->addStretch(1);
    admin->contentLayout()->addLayout(cycle);
    sendNow_ = new BrandButton(BrandButton::Style::gradient, admin);
    sendNow_->setObjectName(QStringLiteral("sendNowButton"));
    sendNow_->setFixedButtonHeight(48);
    sendNow_->setIconGlyph(AppIcon::paperPlane);
    connect(sendNow_, &QAbstractButton::clicked, this, [this] {
        if (enviando_)
            return;
        async::reportingFailures(_enviarReportesAhora());
    });
    admin->contentLayout()->addWidget(sendNow_);
    // The cleanups and the company's deletion; each row shows only to whom
    // its service would allow it. A worker's cleanup puts the stored company
    // back into the form, as any other reload does.
    cleanup_ = new RecordCleanupPanel(empresa_, empresaNombre_, admin);
    cleanup_->setObjectName(QStringLiteral("cleanupPanel"));
    connect(cleanup_, &RecordCleanupPanel::registrosTrabajadorEliminados, this,
            [this] { async::reportingFailures(_cargarDatosEmpresa()); });
    admin->contentLayout()->addSpacing(8);
    admin->contentLayout()->addWidget(cleanup_);
    col->addWidget(admin);

    save_ = new BrandButton(BrandButton::Style::gradient, body);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFixedButtonHeight(56);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        if (!guardando_) {
            async::reportingFailures(_guardar());
        }
    });
    col->addSpacing(8);
    col->addWidget(save_);
    col->addStretch(1);

    for (AppTextField* f : {nombre_, email_, codigo_})
        connect(f, &AppTextField::textChanged, this, [this] { updateForm(); });

    // Centred with a capped width; the rows keep their height for the width
    // they get (the scroll area asks the layouts).
    body->setObjectName(QStringLiteral("formBody"));
    body->setMaximumWidth(1160);
    auto* centre = new QWidget();
    centre->setObjectName(QStringLiteral("formCentre"));
    auto* h = new QHBoxLayout(centre);
    h->setContentsMargins(20, 0, 20, 0);
    h->addStretch(1);
    h->addWidget(body, 1000);
    h->addStretch(1);
    scroll->setWidget(centre);
    return scroll;
}

void EditarEmpresaScreen::layoutForWidth()
{
    const ResponsiveInfo info = responsiveInfoFor(this);
    const bool wide = info.isDesktopClass();
    codeZoneLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    codeZoneLayout_->setSpacing(wide ? int(AdaptiveSpacing::itemGap(info)) : 16);
    // The body's cap and side padding of the width class.
    if (auto* body = form_->findChild<QWidget*>(QStringLiteral("formBody")))
        body->setMaximumWidth(info.size == ResponsiveSize::desktopWide ? 1320 : wide ? 1160 : QWIDGETSIZE_MAX);
    if (auto* centre = form_->findChild<QWidget*>(QStringLiteral("formCentre"))) {
        const int side = wide ? int(AdaptiveSpacing::screenHorizontal(info)) : 20;
        centre->layout()->setContentsMargins(side, 0, side, 0);
    }
}

void EditarEmpresaScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    layoutForWidth();
}

void EditarEmpresaScreen::showEvent(QShowEvent* event)
{
    AppScreen::showEvent(event);
    layoutForWidth();
    if (!started_) {
        started_ = true;
        async::reportingFailures(load());
    }
}

QCoro::Task<> EditarEmpresaScreen::load()
{
    started_ = true;
    co_await _verificarPermiso();
}

QCoro::Task<> EditarEmpresaScreen::_verificarPermiso()
{
    QPointer<EditarEmpresaScreen> self(this);
    bool allowed = false;
    try {
        // This company's own rights decide, not a role of the account.
        const CompanyPermissions rights = co_await AccessPolicy::rightsIn(empresa_);
        allowed = rights.canEditCompanySettings;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error comprobando permisos:" << e.what();
    }
    if (!self)
        co_return;
    allowed_ = allowed;
    if (!allowed_) {
        showPage(Page::locked);
        co_return;
    }
    co_await _cargarDatosEmpresa();
}

QCoro::Task<> EditarEmpresaScreen::_cargarDatosEmpresa()
{
    QPointer<EditarEmpresaScreen> self(this);
    if (!loaded_)
        showPage(Page::loading);
    try {
        const int reportEdits = reportEdits_;
        EmpresaSettingsService empresaSettingsService;
        const auto settings = co_await empresaSettingsService.cargar(empresaId_);
        if (!self)
            co_return;
        if (!settings)
            throw AppException(EmpresaSettingsService::kEmpresaNoEncontrada, QStringLiteral("not-found"));
        // A report setting changed (and saved) while this read was under way
        // is newer than what it read: the read must not switch it back.
        const ReportSettings changed = report_;
        fillFrom(*settings);
        if (reportEdits != reportEdits_)
            report_ = changed;
        loaded_ = true;
        baseline_ = saveSnapshot();
        formBaseline_ = formSnapshot();
        showPage(Page::form);
        applyTheme();  // the company colour tints the preview and the actions
        devicePosition_->setZonaCentro(lat_, lng_);
        co_await devicePosition_->cargar();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("Error cargando empresa: ") + QString::fromUtf8(e.what());
        // Saving from a partial form would put defaults over stored values:
        // no form until a load went through.
        loaded_ = false;
        baseline_.reset();
        formBaseline_.reset();
        failed_->setMessage(userErrorText(e, languageCode()));
        showPage(Page::failed);
    }
}

void EditarEmpresaScreen::fillFrom(const EmpresaSettings& s)
{
    const QSignalBlocker a(nombre_), b(email_), c(codigo_);
    nombre_->setText(s.nombre);
    email_->setText(s.emailAdmin);
    codigo_->setText(s.codigo);
    lat_ = s.latitudCentro;
    lng_ = s.longitudCentro;
    radio_ = s.radioKm;
    color_ = QColor::fromRgba(s.color);
    light_.url = s.logoLightUrl;
    dark_.url = s.logoDarkUrl;
    report_ = s.report;
    if (!s.nombre.isEmpty())
        empresaNombre_ = s.nombre;
    if (cleanup_) {
        cleanup_->setEmpresaNombre(empresaNombre_);
        cleanup_->setColorEmpresa(color_);
    }
}

QString EditarEmpresaScreen::saveSnapshot() const
{
    const auto fixed = [](const std::optional<double>& v, int decimals) {
        return v ? QString::number(*v, 'f', decimals) : QString();
    };
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringList{formSnapshot(),
                       report_.nombreAdmin,
                       boolText(report_.envioAutomatico),
                       QString::number(report_.diaEnvio),
                       QString::number(report_.horaEnvio),
                       QString::number(report_.minutoEnvio),
                       report_.timezone,
                       report_.idiomaReportes,
                       fixed(lat_, 6),
                       fixed(lng_, 6),
                       fixed(radio_, 3)}
        .join(QLatin1Char('|'));
}

QString EditarEmpresaScreen::formSnapshot() const
{
    const auto boolText = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringList{nombre_->text().trimmed(),
                       email_->text().trimmed(),
                       codigo_->text().trimmed().toUpper(),
                       EmpresaModel::colorToHex(color_.rgba()),
                       light_.localPath.value_or(QString()),
                       dark_.localPath.value_or(QString()),
                       light_.url.value_or(QString()),
                       dark_.url.value_or(QString()),
                       boolText(light_.eliminado),
                       boolText(dark_.eliminado)}
        .join(QLatin1Char('|'));
}

bool EditarEmpresaScreen::hasUnsavedChanges() const
{
    return page_ == Page::form && formBaseline_ && formSnapshot() != *formBaseline_;
}

QCoro::Task<> EditarEmpresaScreen::salir()
{
    QPointer<EditarEmpresaScreen> self(this);
    const bool go = co_await UnsavedChanges::mayGo(this, hasUnsavedChanges(), saliendo_);
    if (go && self)
        closeScreen();
}

void EditarEmpresaScreen::setColorEmpresa(const QColor& color)
{
    color_ = color;
    applyTheme();
}

bool EditarEmpresaScreen::validate()
{
    bool ok = true;
    // The fields keep the kind of error, so a language change rewords it.
    const auto fail = [&](AppTextField* f, LocalizedText message) {
        f->setError(std::move(message));
        ok = false;
    };
    const LocalizedText obligatorio = [](const QString& lang) { return AppTexts::campoObligatorio(lang); };
    nombre_->clearError();
    email_->clearError();
    codigo_->clearError();
    if (nombre_->text().trimmed().isEmpty())
        fail(nombre_, obligatorio);
    const QString email = email_->text().trimmed();
    if (email.isEmpty())
        fail(email_, obligatorio);
    else if (!EmpresaSettingsService::emailAdminValido(email))
        fail(email_, [](const QString& lang) { return AppTexts::emailNoValido(lang); });
    // The code's field counts what was typed, blanks included; the save
    // then counts the trimmed code (and says so in its snack bar).
    const QString typedCode = codigo_->text();
    if (typedCode.isEmpty())
        fail(codigo_, obligatorio);
    else if (typedCode.size() < 4)
        fail(codigo_,
             [](const QString& lang) { return AppTexts::campoObligatorio(lang) + QStringLiteral(" (min 4)"); });
    return ok;
}

QCoro::Task<> EditarEmpresaScreen::_guardar()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    if (!allowed_) {
        snack(AppTexts::soloSuperAdminConfiguracion(lang), true);
        co_return;
    }
    if (!loaded_) {
        snack(AppTexts::datosEmpresaNoCargados(lang), true);
        co_return;
    }
    if (guardando_ || !validate())
        co_return;
    const QString code = codigo_->text().trimmed();
    if (code.isEmpty()) {
        snack(AppTexts::camposObligatorios(lang), true);
        co_return;
    }
    if (code.size() < 4) {
        snack(AppTexts::camposObligatorios(lang) + QStringLiteral(" (min 4)"), true);
        co_return;
    }
    guardando_ = true;
    updateForm();
    HapticService::lightImpact();
    EmpresaSettingsUpdate u;
    u.nombre = nombre_->text();
    u.emailAdmin = email_->text();
    u.codigo = codigo_->text();
    u.color = color_.rgba();
    u.light = LogoChange{light_.localPath, light_.eliminado};
    u.dark = LogoChange{dark_.localPath, dark_.eliminado};
    u.report = report_;
    try {
        EmpresaSettingsService empresaSettingsService;
        const EmpresaSettings stored = co_await empresaSettingsService.guardar(empresaId_, u);
        // The working copies went up; they are no longer needed.
        for (const auto& path : {u.light.localPath, u.dark.localPath})
            if (path)
                QFile::remove(*path);
        if (!self)
            co_return;
        light_ = {};
        dark_ = {};
        fillFrom(stored);
        baseline_ = saveSnapshot();
        formBaseline_ = formSnapshot();
        guardando_ = false;
        updateForm();
        snack(AppTexts::datosGuardados(lang), false);
        HapticService::mediumImpact();
        emit guardado();
        if (!embedded_)
            closeScreen(true);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        guardando_ = false;
        updateForm();
        snack(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarLogo(bool isDark)
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    const QString picked = logoPicker()(this);
    if (!self || picked.isEmpty())
        co_return;  // the dialog was closed without a file
    const bool usar = co_await _mostrarPreview(picked, isDark);
    if (!usar || !self)
        co_return;
    HapticService::lightImpact();
    const auto copy = EmpresaSettingsService::copiaDeTrabajo(picked, logoWorkFolder());
    if (!copy) {
        snack(AppTexts::errorSeleccionarImagen(lang), true);
        co_return;
    }
    Logo& logo = isDark ? dark_ : light_;
    if (logo.localPath)
        QFile::remove(*logo.localPath);
    logo.localPath = copy;
    logo.url.reset();
    logo.eliminado = false;
    updateForm();
    // Kept here until "Actualizar empresa" stores it: the notice says so,
    // and leaving the form before that asks first.
    snack(isDark ? AppTexts::logoOscuroSinGuardar(lang) : AppTexts::logoClaroSinGuardar(lang), false);
}

QCoro::Task<bool> EditarEmpresaScreen::_mostrarPreview(QString path, bool darkVariant)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return false;
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return false;
    const AppSkin skin = appearance().appSkin();
    auto* sheet = new LogoPreviewSheet(
        path, darkVariant, palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt), isDark(),
        languageCode());
    const QVariant answer = co_await nav->showBottomSheet(sheet);
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

void EditarEmpresaScreen::_marcarLogoComoEliminado(bool isDark)
{
    Logo& logo = isDark ? dark_ : light_;
    if (logo.localPath)
        QFile::remove(*logo.localPath);
    logo.localPath.reset();
    logo.url.reset();
    logo.eliminado = true;
    updateForm();
}

QCoro::Task<> EditarEmpresaScreen::_guardarAdminSettings()
{
    ++reportEdits_;
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    try {
        EmpresaSettingsService empresaSettingsService;
        co_await empresaSettingsService.guardarAjustesReporte(empresaId_, report_);
        if (self)
            snack(AppTexts::datosGuardados(lang), false);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        snack(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
}

QCoro::Task<> EditarEmpresaScreen::_abrirColorPicker()
{
    QPointer<EditarEmpresaScreen> self(this);
    const AppSkin skin = appearance().appSkin();
    ColorPicker::DialogLook look;
    look.title = AppTexts::colorEmpresa(languageCode());
    look.hexField = false;
    look.acceptText = AppTexts::ok(languageCode());
    look.acceptFill = palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt).accentStrong;
    look.areaWidth = 300;
    const auto picked = co_await ColorPicker::pickColor(this, color_, std::move(look));
    if (self && picked)
        setColorEmpresa(*picked);
}

QCoro::Task<> EditarEmpresaScreen::_abrirMapaSelector()
{
    QPointer<EditarEmpresaScreen> self(this);
    MapaSelectorScreenArgs args{.empresaId = empresa_, .empresaNombre = nombre_->text().trimmed()};
    const QVariant result = co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    // The picker saves as it goes, so the zone is read again however it was
    // left (its back arrow included). Edits typed in the form and not saved
    // yet stay: then only the zone is taken from the stored company.
    const bool sinCambios = baseline_ && *baseline_ == saveSnapshot();
    if (result.toBool() || sinCambios) {
        co_await _cargarDatosEmpresa();
        if (self)
            updateForm();
        co_return;
    }
    EmpresaSettingsService empresaSettingsService;
    std::optional<EmpresaSettings> guardada;
    try {
        guardada = co_await empresaSettingsService.cargar(empresaId_);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando la zona: ") + QString::fromUtf8(e.what());
    }
    if (!self || !guardada)
        co_return;
    lat_ = guardada->latitudCentro;
    lng_ = guardada->longitudCentro;
    radio_ = guardada->radioKm;
    devicePosition_->setZonaCentro(lat_, lng_);
    updateForm();
}

QCoro::Task<> EditarEmpresaScreen::_editarNombreAdmin()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    auto* field = new AppTextField();
    field->setText(report_.nombreAdmin);
    field->setPlaceholder(AppTexts::ejemploNombreAdmin(lang));
    auto* dialog = new AppDialog(AppTexts::nombreAdmin(lang), QString(), cancelSaveActions(lang));
    dialog->setBody(field);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    // The text is read as the dialog closes, before it goes.
    auto typed = std::make_shared<QString>(report_.nombreAdmin);
    connect(field, &AppTextField::textChanged, field, [typed](const QString& t) { *typed = t; });
    const QVariant result = co_await nav->showDialog(dialog);
    if (!self || !result.toBool())
        co_return;
    report_.nombreAdmin = typed->trimmed();
    updateForm();
    co_await _guardarAdminSettings();
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarIdiomaReportes()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    const QList<AppDialog::Action> actions = languageActions(report_.idiomaReportes);
    const QVariant choice = co_await AppDialog::show(this, AppTexts::idiomaReportes(lang),
                                                     AppTexts::idiomaReportesDescripcion(lang), actions);
    if (!self || !choice.isValid() || choice.toString() == report_.idiomaReportes)
        co_return;
    HapticService::selectionClick();
    report_.idiomaReportes = choice.toString();
    updateForm();
    co_await _guardarAdminSettings();
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarDiaEnvio()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    auto* days = new AppDropdown();
    for (int d = 1; d <= 31; ++d)
        days->addItem(AppTexts::diaNumero(lang, d), d);
    days->setCurrentValue(std::clamp(report_.diaEnvio, 1, 31));
    auto chosen = std::make_shared<int>(report_.diaEnvio);
    connect(days, &AppDropdown::activated, days, [chosen, days](int) { *chosen = days->currentValue().toInt(); });
    auto* dialog = new AppDialog(AppTexts::inicioCicloMensual(lang), QString(), cancelSaveActions(lang));
    dialog->setBody(days);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QVariant result = co_await nav->showDialog(dialog);
    if (!self || !result.toBool() || *chosen == report_.diaEnvio)
        co_return;
    report_.diaEnvio = *chosen;
    updateForm();
    co_await _guardarAdminSettings();
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarHoraEnvio()
{
    QPointer<EditarEmpresaScreen> self(this);
    const auto time = co_await AppTimePicker::pickTime(this, QTime(report_.horaEnvio, report_.minutoEnvio));
    if (!self || !time)
        co_return;
    report_.horaEnvio = time->hour();
    report_.minutoEnvio = time->minute();
    updateForm();
    co_await _guardarAdminSettings();
}

QCoro::Task<> EditarEmpresaScreen::_seleccionarTimezone()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    // Every zone the system knows, searchable, the chosen one marked: it
    // decides when the monthly close runs.
    ChoiceSheet::Options options;
    options.title = AppTexts::zonaHoraria(lang);
    options.current = report_.timezone;
    options.searchable = true;
    options.searchPlaceholder = AppTexts::buscar(lang);
    for (const QString& zone : report_.zonasDisponibles())
        options.choices.append({zone, QString()});
    const std::optional<QString> choice = co_await ChoiceSheet::pick(this, std::move(options));
    if (!self || !choice)
        co_return;
    report_.timezone = *choice;
    updateForm();
    co_await _guardarAdminSettings();
}

QString EditarEmpresaScreen::mensajeEnvio(const ReportSendOutcome& outcome, const QString& lang)
{
    if (outcome.kind == ReportSendOutcome::Kind::Sent) {
        QString text = QStringLiteral("%1 (%2 PDF)").arg(AppTexts::reportesEnviados(lang)).arg(outcome.reportsSent);
        if (outcome.workersFailed > 0)
            text += QStringLiteral(" · ") + AppTexts::sinReporte(lang, outcome.workersFailed);
        return text;
    }
    return AppTexts::nadaEnviado(lang, outcome.detail ? outcome.detail(lang) : AppTexts::errorInesperado(lang));
}

QCoro::Task<> EditarEmpresaScreen::_enviarReportesAhora()
{
    QPointer<EditarEmpresaScreen> self(this);
    const QString lang = languageCode();
    enviando_ = true;
    updateForm();
    HapticService::lightImpact();
    // The whole calendar month of today (the program's clock, in the
    // device's zone), from what is stored for the company.
    const QDate today = platform::Clock::current().nowLocal().date();
    // The program's mailer, kept alive for the whole send.
    const std::shared_ptr<EmailService> mailer = EmailService::shared();
    try {
        // The documents are drawn off this thread; the button counts them
        // so a close of many workers is seen moving.
        sendDone_ = sendTotal_ = 0;
        EmailService::Progress progress = [self](int done, int total) {
            if (!self)
                return;
            self->sendDone_ = done;
            self->sendTotal_ = total;
            self->sendNow_->setBusy(true, self->sendNowText(self->languageCode()));
        };
        const ReportSendOutcome outcome =
            co_await mailer->enviarReporteManual(today.month(), today.year(), empresaId_, std::move(progress));
        if (self)
            snack(mensajeEnvio(outcome, lang), outcome.kind != ReportSendOutcome::Kind::Sent);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error enviando reportes: ") + QString::fromUtf8(e.what());
        if (self)
            snack(QStringLiteral("❌ %1: %2").arg(AppTexts::error(lang), userErrorText(e, lang)), true);
    }
    if (!self)
        co_return;
    enviando_ = false;
    updateForm();
}

QString EditarEmpresaScreen::sendNowText(const QString& lang) const
{
    if (!enviando_)
        return AppTexts::enviarReportesAhora(lang);
    QString text = withEllipsis(AppTexts::enviando(lang));
    if (sendTotal_ > 0)
        text += QStringLiteral(" %1 / %2").arg(sendDone_).arg(sendTotal_);
    return text;
}

QString EditarEmpresaScreen::timeText() const
{
    return QStringLiteral("%1:%2").arg(report_.horaEnvio).arg(report_.minutoEnvio, 2, 10, QLatin1Char('0'));
}

void EditarEmpresaScreen::showPage(Page page)
{
    page_ = page;
    switch (page) {
    case Page::locked:
        stack_->setCurrentWidget(lock_);
        break;
    case Page::loading:
        stack_->setCurrentWidget(loading_);
        break;
    case Page::failed:
        stack_->setCurrentWidget(failed_);
        break;
    case Page::form:
        stack_->setCurrentWidget(form_);
        break;
    }
    if (barSave_)
        barSave_->setVisible(page == Page::form);
}

void EditarEmpresaScreen::snack(const QString& text, bool error)
{
    SnackBarService::show(this, text, error ? kEditRed : kEditGreen, std::chrono::milliseconds(4000), true);
}

void EditarEmpresaScreen::updateForm()
{
    const QString lang = languageCode();
    // Logos: a chosen file shows from the working copy, a stored one by URL.
    static_cast<LogoTile*>(lightSlot_.tile)->setSource(light_.localPath, light_.url);
    static_cast<LogoTile*>(darkSlot_.tile)->setSource(dark_.localPath, dark_.url);

    static_cast<ColorDot*>(colorDot_)->color = color_;
    colorDot_->update();
    colorHex_->setText(EmpresaModel::colorToHex(color_.rgba()));
    const QString typed = codigo_->text();
    codigoPreview_->setText(typed.isEmpty() ? AppTexts::sinConfigurar(lang) : typed);

    const bool zona = lat_ && lng_;
    zonaSubtitle_->setText(zona ? AppTexts::zonaInfo(lang) : AppTexts::zonaNoDefinida(lang));
    zonaChip_->setText(zona ? AppTexts::zonaDefinida(lang) : AppTexts::sinConfigurar(lang));
    zonaChip_->setTone(zona ? StateChip::Tone::success : StateChip::Tone::warning);
    QString detail = zona ? AppTexts::zonaDefinida(lang) : AppTexts::zonaNoDefinida(lang);
    if (zona) {
        // The pair keeps its order and signs in a right-to-left line.
        const QString pair = QStringLiteral("%1, %2").arg(*lat_, 0, 'f', 5).arg(*lng_, 0, 'f', 5);
        detail += QStringLiteral("\n📍 ") + AppTexts::centro(lang) + QStringLiteral(": ") + QChar(0x2066) + pair
                  + QChar(0x2069);
        if (radio_)
            detail += QStringLiteral("\n📡 %1: %2 %3")
                          .arg(AppTexts::radio(lang))
                          .arg(*radio_, 0, 'f', 1)
                          .arg(AppTexts::kilometrosAbreviado(lang));
    }
    zonaDetail_->setText(detail);
    zonaDetail_->setStyleSheet(
        QStringLiteral("QLabel{%1color:%2;font-size:13px;}")
            .arg(tintBox(zona ? kEditGreen : kEditOrange, 12), (zona ? kEditGreen : kEditOrange).darker(130).name()));
    zonaButton_->setText(zona ? AppTexts::editarZona(lang) : AppTexts::definirZona(lang));

    adminNameValue_->setText(report_.nombreAdmin);
    langValue_->setText(report_.idiomaReportes == QLatin1String("en") ? QStringLiteral("🇬🇧 English")
                                                                      : QStringLiteral("🇪🇸 Español"));
    autoSummary_->setText(AppTexts::cicloDesdeDia(lang, report_.diaEnvio, timeText(), report_.timezone));
    {
        const QSignalBlocker block(autoSwitch_);
        autoSwitch_->setChecked(report_.envioAutomatico);
    }
    dayButton_->setText(AppTexts::inicioDia(lang, report_.diaEnvio));
    timeButton_->setText(timeText());
    zoneButton_->setText(report_.timezone);
    // While at work each shows a ring (and what it is doing) instead of its
    // label, and takes no tap.
    sendNow_->setText(AppTexts::enviarReportesAhora(lang));
    sendNow_->setBusy(enviando_, enviando_ ? sendNowText(lang) : QString());
    save_->setText(AppTexts::actualizarEmpresa(lang));
    save_->setBusy(guardando_);
    if (barSave_)
        barSave_->setEnabled(!guardando_ && hasPendingChanges());
}

void EditarEmpresaScreen::retranslate()
{
    const QString lang = languageCode();
    if (bar_) {
        bar_->setTitle(AppTexts::editCompany(lang));
        barSave_->setToolTip(AppTexts::actualizarEmpresa(lang));
        barSave_->setAccessibleName(AppTexts::actualizarEmpresa(lang));
    }
    lock_->setTitle(AppTexts::configuracionCriticaReservada(lang));
    lock_->setMessage(AppTexts::supervisorRevisaSinModificar(lang));
    failed_->setTitle(AppTexts::error(lang));
    failed_->setAction(AppTexts::reintentar(lang));
    const QStringList titles{AppTexts::logos(lang), AppTexts::colorEmpresa(lang), AppTexts::datosEmpresa(lang),
                             QStringLiteral("⚙️ ") + AppTexts::ajustesAdmin(lang)};
    for (int i = 0; i < sectionTitles_.size() && i < titles.size(); ++i)
        sectionTitles_[i]->setText(titles[i]);
    logosInfo_->setText(AppTexts::medidasRecomendadas(lang));
    logosNote_->setText(AppTexts::infoLogo(lang));
    lightSlot_.title->setText(AppTexts::modoClaroTexto(lang));
    darkSlot_.title->setText(AppTexts::modoOscuroTexto(lang));
    for (const LogoSlotParts* slot : {&lightSlot_, &darkSlot_})
        static_cast<LogoTile*>(slot->tile)
            ->setTexts(AppTexts::anadir(lang), AppTexts::errorCargarImagen(lang),
                       AppTexts::quitar(lang) + QStringLiteral(" · ") + slot->title->text());
    lightSlot_.tile->setAccessibleName(AppTexts::logoModoClaro(lang));
    darkSlot_.tile->setAccessibleName(AppTexts::logoModoOscuro(lang));
    colorTitle_->setText(AppTexts::colorSeleccionado(lang));
    preview_->setText(AppTexts::previewDegradadoPDF(lang));
    nombre_->setLabel(AppTexts::nombreEmpresa(lang));
    email_->setLabel(AppTexts::emailAdmin(lang));
    codigoTitle_->setText(AppTexts::codigoDeAcceso(lang));
    codigoInfo_->setText(AppTexts::codigoInfo(lang));
    codigoPreviewLabel_->setText(AppTexts::codigo(lang));
    codigo_->setLabel(AppTexts::codigo(lang));
    codigoDescripcion_->setText(QStringLiteral("ⓘ ") + AppTexts::codigoDescripcion(lang));
    zonaTitle_->setText(AppTexts::zonaTrabajo(lang));
    adminNameTitle_->setText(AppTexts::nombreAdmin(lang));
    langTitle_->setText(AppTexts::idiomaReportes(lang));
    autoTitle_->setText(AppTexts::envioAutomatico(lang));
    autoSwitch_->setAccessibleName(AppTexts::envioAutomatico(lang));
    devicePosition_->retranslate(lang);
    updateForm();
}

void EditarEmpresaScreen::applyTheme()
{
    const bool dark = isDark();
    const AppSkin skin = appearance().appSkin();
    const AppSkinPalette pal = palette(skin == AppSkin::titanium ? std::optional<QColor>(color_) : std::nullopt);
    autoSwitch_->setAccent(pal.accentStrong);
    const QColor text = pal.textPrimary;
    QColor muted = text;
    muted.setAlphaF(0.62);
    setAutoFillBackground(true);
    QPalette p = QWidget::palette();
    p.setColor(QPalette::Window, pal.background);
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
    form_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#formCentre{background:%1;}")
                             .arg(pal.background.name()));
    for (QLabel* t : sectionTitles_)
        t->setStyleSheet(css(text, 16, 700));
    for (QLabel* l :
         {codigoInfo_, zonaSubtitle_, autoSummary_, adminNameValue_, langValue_, colorHex_, codigoPreviewLabel_})
        l->setStyleSheet(css(muted, 13, 400));
    for (QLabel* l : {colorTitle_, codigoTitle_, zonaTitle_, adminNameTitle_, langTitle_, autoTitle_})
        l->setStyleSheet(css(text, 15, 700));
    // The logos: a small note on the accent container, the slots' headers in
    // the secondary colour, each tile on the background it is made for.
    const QColor secondary = dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    if (auto* strip = form_->findChild<QWidget*>(QStringLiteral("logosInfoStrip")))
        strip->setStyleSheet(
            QStringLiteral("QWidget#logosInfoStrip{background:%1;border:1px solid %2;border-radius:10px;}")
                .arg(pal.accentContainer.name(QColor::HexArgb), pal.border.name(QColor::HexArgb)));
    logosInfoIcon_->setColor(pal.textPrimary);
    logosInfo_->setStyleSheet(css(secondary, 11, 400));
    logosNote_->setStyleSheet(
        QStringLiteral("QLabel{color:%1;font-size:11px;background:transparent;}").arg(secondary.name()));
    for (LogoSlotParts* slot : {&lightSlot_, &darkSlot_}) {
        slot->icon->setColor(secondary);
        slot->title->setStyleSheet(css(secondary, 12, 600));
        const bool isDarkSlot = slot == &darkSlot_;
        static_cast<LogoTile*>(slot->tile)
            ->setLook(isDarkSlot ? pal.background : QColor::fromRgba(0xFFF5F5F7), pal.border, pal.highlight, secondary,
                      isDarkSlot ? pal.textPrimary : QColor::fromRgba(0xFF111827));
    }
    for (AppCard* c : cards_) {
        c->setFill(pal.surface);
        c->setBorder(pal.border);
    }
    devicePosition_->applyTheme(pal);
    const QList<QColor> gradient = AppSkinTheme::premiumBrandGradient(color_, dark, pal, skin);
    auto* strip = static_cast<GradientStrip*>(preview_);
    if (skin == AppSkin::monochrome) {
        strip->start = strip->end = QColor::fromRgba(0xFF111111);
    } else if (skin == AppSkin::titanium) {
        strip->start = pal.gradientStart;
        strip->end = pal.gradientEnd;
    } else {
        const QColor a = pal.accentStrong;
        strip->start = QColor::fromRgbF(color_.redF() + (a.redF() - color_.redF()) * 0.18,
                                        color_.greenF() + (a.greenF() - color_.greenF()) * 0.18,
                                        color_.blueF() + (a.blueF() - color_.blueF()) * 0.18);
        strip->end = a;
    }
    preview_->setStyleSheet(css(Qt::white, 14, 700));
    for (QLabel* l : form_->findChildren<QLabel*>())
        if (l != preview_)
            l->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    preview_->update();
    auto* box = codigoPreview_->parentWidget();
    box->setStyleSheet(QStringLiteral("QWidget#codigoPreviewBox{background:%1;border:1px solid %2;border-radius:14px;}")
                           .arg(pal.accentContainer.name(QColor::HexArgb), pal.border.name(QColor::HexArgb)));
    codigoPreview_->setStyleSheet(
        QStringLiteral("QLabel{color:%1;font-size:26px;font-weight:800;letter-spacing:1.8px;background:transparent;}")
            .arg(text.name()));
    for (AppIconView* badge : rowBadges_) {
        badge->setColor(AppTheme::readableText(pal.accentStrong, pal.surface));
        badge->setBackdrop(pal.accentContainer);
    }
    for (AppIconView* badge : {codigoBadge_, zonaBadge_}) {
        badge->setColor(AppTheme::readableText(pal.accentStrong, pal.surface));
        badge->setBackdrop(pal.accentContainer);
    }
    codigoDescripcion_->setStyleSheet(QStringLiteral("QLabel{%1color:%2;font-size:13px;padding:10px;}")
                                          .arg(tintBox(kEditBlue, 10), kEditBlue.darker(dark ? 70 : 120).name()));
    const QColor g0 = gradient.value(0, pal.accentStrong);
    const QColor g1 = gradient.value(gradient.size() - 1, pal.accentStrong);
    const bool monoLight = skin == AppSkin::monochrome && !dark;
    for (BrandButton* b : {save_, zonaButton_, sendNow_}) {
        b->setGradient(monoLight ? QList<QColor>{Qt::white, QColor::fromRgba(0xFFF5F5F5)} : QList<QColor>{g0, g1});
        b->setForeground(monoLight ? QColor::fromRgba(0xFF111111) : QColor(Qt::white));
        b->setCornerRadius(14);
    }
    const QString pill =
        QStringLiteral("QPushButton{color:%1;font-weight:600;font-size:13px;padding:6px 12px;"
                       "border:1px solid %2;border-radius:10px;background:%3;}")
            .arg(text.name(), pal.border.name(QColor::HexArgb), pal.surfaceMuted.name(QColor::HexArgb));
    for (QPushButton* b : {dayButton_, timeButton_, zoneButton_})
        b->setStyleSheet(pill);
    if (barSave_) {
        auto* icon = barSave_;
        QColor faded = muted;
        faded.setAlphaF(0.42);
        icon->setColor(hasPendingChanges() ? pal.accentStrong : faded);
    }
    updateForm();
}

KALVENTO_ROUTE(EditarEmpresaScreenArgs,
               [](const EditarEmpresaScreenArgs& args) { return new EditarEmpresaScreen(args); });
