/*
 * Lays out the sheet that asks whether a chosen logo should be used, built once in the constructor
 * from the palette and language passed in. From top to bottom it stacks a title, the image box, a
 * caption, the size advice and two buttons. It has no signals of its own: a button closes the
 * route with false or true, and whoever awaited the sheet receives that as the answer.
 */
#include "screens/company/editar_empresa/logo_preview_sheet.h"

#include "appearance/app_skin_palette.h"
#include "navigation/navigator.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/sheet_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using empresa_form::css;

// Two independent flags steer the look: isDark is the logo variant being previewed and picks the
// texts and the box fill, while darkTheme is the theme of the app and picks only the colour of the
// main text.
LogoPreviewSheet::LogoPreviewSheet(const QString& path, bool isDark, const AppSkinPalette& pal, bool darkTheme,
                                   const QString& lang)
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
    // The dark variant is shown on the palette's own background, the light one on a fixed
    // near-white that doesn't follow the theme.
    const QColor boxFill = isDark ? pal.background : QColor::fromRgba(0xFFF5F5F7);
    box->setStyleSheet(QStringLiteral("QLabel#previewBox{background:%1;border:1px solid %2;border-radius:20px;}")
                           .arg(boxFill.name(), pal.border.name(QColor::HexArgb)));
    // A missing file or one Qt can't decode gives a null pixmap rather than an exception, so
    // isNull() alone decides between the image and the placeholder.
    const QPixmap image(path);
    if (!image.isNull()) {
        // The image is fitted into 160 by 160, which leaves 10 pixels on each side of the 180 box.
        // The ratio is kept, so 400x200 becomes 160x80, and a small 40x40 logo is enlarged to
        // 160x160.
        box->setPixmap(image.scaled(QSize(160, 160), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        // The error placeholder, in grey.
        QPixmap placeholder(QSize(160, 60));
        // A new QPixmap holds undefined pixels until it is filled; the transparent fill also lets
        // the box colour show through.
        placeholder.fill(Qt::transparent);
        QPainter p(&placeholder);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor grey = QColor::fromRgba(0xFF9E9E9E);
        // Centred by hand: 68 + 24 + 68 = 160, the width of the placeholder.
        AppIcons::paint(p, AppIcon::image, QRectF(68, 4, 24, 24), grey);
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        p.setPen(grey);
        p.drawText(QRectF(0, 32, 160, 20), Qt::AlignCenter, AppTexts::errorCargarImagen(lang));
        // Painting has to end before the pixmap is handed to the label, as a pixmap must not be
        // copied while a painter is still active on it.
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
    // The id selector keeps the border and fill on the pill itself; a plain QWidget rule would
    // also reach the icon and label inside it.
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
    // Fill and text colour come as a pair and are used together, so changing only one of them
    // would undo the match.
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
    // The button takes ownership of the effect, so nothing has to delete it.
    confirm->setGraphicsEffect(shadow);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    col->addLayout(buttons);
    // The value given to closeRoute is what previewLogo gets back from showBottomSheet.
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this, false); });
    connect(confirm, &QPushButton::clicked, this, [this] { closeRoute(this, true); });
    // Focus given to the sheet goes to the confirm button, so the keyboard acts on that one first.
    setFocusProxy(confirm);
}
