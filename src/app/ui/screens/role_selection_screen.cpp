#include "screens/role_selection_screen.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "platform/svg/recorded_drawing.h"
#include "screens/onboarding/auth_screen_args.h"
#include "screens/onboarding/worker_company_search_screen_args.h"
#include "screens/role_selection_screen_args.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/banded_paint.h"
#include "widgets/brand_button.h"
#include "widgets/debug_tap_activator.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/svg_raster_cache.h"
#include "widgets/wrapped_label.h"

#include <QDataStream>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResource>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// The picture is drawn on one of the pool's threads while this one waits.
// There the raster engine fills each shape itself; here it would hand every
// large fill to the pool in pieces and wait for them, shape after shape, which
// on a busy machine is one wait for a scheduler turn per shape. The image is
// the same either way.
QImage drawnOnPoolThread(const std::function<QImage()>& draw)
{
    QImage image;
    QSemaphore drawn;
    if (QThreadPool::globalInstance()->tryStart([&draw, &drawn, &image] {
            image = draw();
            drawn.release();
        }))
        drawn.acquire();
    else
        image = draw();
    return image;
}

// The image the build kept of the program's own outlines `source` fitted into
// a square of `squarePixels` device pixels, when it kept one of `pixels`.
QImage imageTheBuildKept(const QString& source, QSize pixels, qreal squarePixels)
{
    const int side = qRound(squarePixels);
    if (!source.startsWith(QLatin1String(":/")) || std::abs(squarePixels - side) > 1e-9)
        return {};
    const QResource kept(source + QStringLiteral(".%1.pixels").arg(side));
    if (!kept.isValid() || kept.compressionAlgorithm() != QResource::NoCompression)
        return {};
    return platform::recorded_drawing::keptImage(kept.data(), kept.size(), pixels);
}

// True when `image`, drawn over a square whose corners are rounded by
// `radius` pixels (or centred in it), shows nothing that the rounding or the
// square's edge would cut: every pixel it shows lies, with a pixel to spare
// all round, inside the rounded square. Clipped or not, it then lays down the
// same pixels.
bool clearOfRoundedCorners(const QImage& image, qreal radius)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || radius < 0)
        return false;
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        // The row's far edge, a pixel out, from the nearer of the top and
        // bottom edges.
        const qreal far = std::min(y, h - 1 - y) - 1;
        int shut = w;  // pixels that must be empty at either end of the row
        if (far >= radius)
            shut = 1;
        else if (far >= 0)
            shut = int(std::ceil(1 + radius - std::sqrt(radius * radius - (radius - far) * (radius - far))));
        shut = std::min(shut, w);
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < shut; ++x)
            if (qAlpha(row[x]) != 0 || qAlpha(row[w - 1 - x]) != 0)
                return false;
    }
    return true;
}

constexpr int kColumnMaxWidth = 520;
constexpr int kAppBarHeight = 56;
const QColor kRoleViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kRoleVioletDeep = QColor::fromRgba(0xFF5225B3);

// The recording beside the outlines in the program's resources, made by the
// build (tools/svg_pictures) from the same file: their natural size, then
// the picture, read into `picture` unless it is null. Empty when there is
// none or it cannot be read.
QSize readRecording(const QString& source, QByteArray* picture)
{
    QFile file(source + QStringLiteral(".picture"));
    if (!source.startsWith(QLatin1String(":/")) || !file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    QSize natural;
    in >> natural;
    if (picture)
        in >> *picture;
    return in.status() == QDataStream::Ok ? natural : QSize();
}

}  // namespace

RoleSelectionLogo::RoleSelectionLogo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RoleSelectionLogo"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RoleSelectionLogo::setGeometrySpec(int box, int image, int clockIcon)
{
    if (box == box_ && image == imageSize_ && clockIcon == clockIcon_)
        return;
    box_ = box;
    imageSize_ = image;
    clockIcon_ = clockIcon;
    updateGeometry();
    update();
}

void RoleSelectionLogo::setSource(const QString& resourcePath)
{
    if (resourcePath == source_)
        return;
    source_ = resourcePath;
    svg_.reset();
    recording_.reset();
    outlines_ = false;
    natural_ = {};
    image_ = {};
    rendered_ = {};
    svgData_.clear();
    keepNextRender_ = true;
    if (resourcePath.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        // Drawn from the outlines at the size shown: no image-format plug-in
        // is loaded and no large picture is kept to be scaled down.
        QFile file(resourcePath);
        if (file.open(QIODevice::ReadOnly))
            svgData_ = file.readAll();
        natural_ = SvgRasterCache::keptNaturalSize(SvgRasterCache::folder(), source_, svgData_);
        outlines_ = natural_.isValid();
        if (!outlines_) {
            // The recording's size alone: the build may have kept the image
            // to show, and then the recording is never replayed.
            if (const QSize recorded = recordedNaturalSize(); !recorded.isEmpty()) {
                natural_ = recorded;
                outlines_ = true;
            } else if (const platform::SvgPicture* svg = outlines()) {
                natural_ = svg->defaultSize();
            }
        }
    } else {
        QImageReader reader(resourcePath);
        if (reader.canRead()) {
            const QSize natural = reader.size();
            if (natural.isValid())
                reader.setScaledSize(natural.scaled(QSize(800, 800), Qt::KeepAspectRatio));
        }
        image_ = reader.read();
    }
    update();
}

const platform::SvgPicture* RoleSelectionLogo::outlines()
{
    if (!svg_) {
        svg_ = platform::SvgPicture(svgData_);
        outlines_ = svg_->isValid();
    }
    return outlines_ ? &*svg_ : nullptr;
}

QSize RoleSelectionLogo::recordedNaturalSize() const
{
    return readRecording(source_, nullptr);
}

const QPicture* RoleSelectionLogo::recording()
{
    if (!recording_) {
        recording_.emplace();
        recordedSize_ = {};
        QByteArray picture;
        const QSize natural = readRecording(source_, &picture);
        if (!natural.isEmpty() && !picture.isEmpty()) {
            recording_->setData(picture.constData(), uint(picture.size()));
            recordedSize_ = natural;
        }
    }
    return recording_->isNull() || recordedSize_.isEmpty() ? nullptr : &*recording_;
}

void RoleSelectionLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // On a column narrower than the box everything shrinks in proportion.
    const qreal scale = std::min<qreal>(1.0, std::min(width(), height()) / qreal(box_));
    const qreal side = imageSize_ * scale;
    const QRectF square(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    const qreal radius = 32 * scale;
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    if (isFallback()) {
        QLinearGradient g(square.topLeft(), square.bottomRight());
        g.setColorAt(0, kRoleViolet);
        g.setColorAt(1, kRoleVioletDeep);
        p.fillPath(clip, g);
        const qreal icon = clockIcon_ * scale;
        AppIcons::paint(p, AppIcon::clock, QRectF(square.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                        Qt::white);
        return;
    }
    const auto fittedTo = [&square](QSizeF natural) {
        const QSizeF fitted = natural.scaled(square.size(), Qt::KeepAspectRatio);
        return QRectF(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    };
    if (!outlines_) {
        p.setClipPath(clip);
        p.drawImage(fittedTo(QSizeF(image_.size())), image_);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QRectF target = fittedTo(QSizeF(natural_));
    QSize pixels = (target.size() * ratio).toSize();
    if (rendered_.size() != pixels && !pixels.isEmpty()) {
        // The image the build kept for this size, else the picture of an
        // earlier start at this size, when there is one; the size a start
        // first shows is kept for the next.
        rendered_ = imageTheBuildKept(source_, pixels, side * ratio);
        if (!rendered_.isNull()) {
            // A next start finds it where this one did.
            keepNextRender_ = false;
        } else {
            const QString cache = SvgRasterCache::folder();
            rendered_ = SvgRasterCache::find(cache, source_, svgData_, natural_, pixels, ratio);
            if (rendered_.isNull()) {
                const QPicture* drawing = recording();
                const platform::SvgPicture* svg = drawing ? nullptr : outlines();
                if (!drawing && !svg) {
                    // Outlines a kept picture vouched for that cannot be drawn
                    // now: the fallback, at the next paint.
                    update();
                    return;
                }
                // The outlines' own size, over whatever a kept picture said.
                const QSize own = drawing ? recordedSize_ : svg->defaultSize();
                if (own != natural_) {
                    natural_ = own;
                    target = fittedTo(QSizeF(natural_));
                    pixels = (target.size() * ratio).toSize();
                }
                rendered_ = pixels.isEmpty() ? QImage() : drawnOnPoolThread([drawing, svg, own, pixels] {
                    if (drawing)
                        return platform::recorded_drawing::replayed(*drawing, own, pixels);
                    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    QPainter r(&image);
                    r.setRenderHint(QPainter::Antialiasing);
                    svg->render(r);
                    r.end();
                    return image;
                });
                if (keepNextRender_) {
                    keepNextRender_ = false;
                    SvgRasterCache::store(cache, source_, svgData_, natural_, rendered_, ratio);
                }
            }
        }
        renderedInsideClip_ = clearOfRoundedCorners(rendered_, radius * ratio);
    }
    // The logos leave the square's rounded corners empty: clipping to them,
    // a mask of the whole square, would change no pixel.
    if (!renderedInsideClip_)
        p.setClipPath(clip);
    rendered_.setDevicePixelRatio(ratio);
    drawImageInBands(p, target.topLeft(), rendered_);
}

RoleSelectionScreen::RoleSelectionScreen(QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("RoleSelectionScreen"));
    setAutoFillBackground(false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(kAppBarHeight);
    auto* barLayout = new QHBoxLayout(appBar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    barLayout->addStretch(1);
    languageSelector_ = new LanguageSelectorWidget(appBar);
    barLayout->addWidget(languageSelector_);
    root->addWidget(appBar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("roleScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No frame and no background: the frame shape and the viewport give
    // that. A style sheet of its own (the application's already names the
    // scroll area) had Qt make the area a style and polish it and its bars
    // a second time before the first frame.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    root->addWidget(scroll_, 1);

    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("roleBody"));
    // Given to the scroll area while still empty: the area measures its
    // widget when it takes it, and the content is then measured once, when
    // the page is first laid out, instead of also here at no known width.
    scroll_->setWidget(body_);
    // The scroll area paints its widget with the palette; this page paints
    // its own background, the same in every skin.
    body_->setAutoFillBackground(false);
    auto* bodyLayout = new QHBoxLayout(body_);
    bodyLayout->setContentsMargins(24, 32, 24, 32);
    column_ = new QWidget(body_);
    column_->setObjectName(QStringLiteral("roleColumn"));
    column_->setMaximumWidth(kColumnMaxWidth);
    // The column takes the full 520 when the window allows; the stretches
    // either side take the rest and keep it centred.
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(column_, 1000);
    bodyLayout->addStretch(1);

    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    columnLayout_->addStretch(1);

    logo_ = new RoleSelectionLogo;
    columnLayout_->addWidget(new DebugTapActivator(logo_, column_));
    columnLayout_->addSpacing(24);

    welcome_ = new WrappedLabel(column_);
    welcome_->setObjectName(QStringLiteral("welcomeLabel"));
    welcome_->setAlignment(Qt::AlignCenter);
    // The texts of a start's first frame are fixed words with no pictograph
    // in any language: drawn without the emoji family, the start draws them
    // without first listing the faces a missing glyph would come from (the
    // screen opened next lists them).
    QFont welcomeFont = AppTheme::withTextFamilyOnly(welcome_->font());
    welcomeFont.setPixelSize(16);
    welcomeFont.setWeight(QFont::Normal);
    welcome_->setFont(welcomeFont);
    // The scroll area shows no text, yet bounds its size hint by its font's
    // line height: on the application's smaller default size that measure
    // alone loaded a face before the first frame. The welcome text's font
    // measures with the face this page loads anyway.
    scroll_->setFont(welcomeFont);
    columnLayout_->addWidget(welcome_);
    columnLayout_->addSpacing(40);

    workerButton_ = new BrandButton(BrandButton::Style::gradient, column_);
    workerButton_->setObjectName(QStringLiteral("workerButton"));
    workerButton_->setFixedButtonHeight(60);
    workerButton_->setGradient({kRoleViolet, kRoleVioletDeep});
    workerButton_->setForeground(Qt::white);
    workerButton_->setIconGlyph(AppIcon::person);
    // The first screen of a start: its first frame starts no drawing thread.
    workerButton_->setPaintedInBands(true);
    columnLayout_->addWidget(workerButton_);
    columnLayout_->addSpacing(16);

    adminButton_ = new BrandButton(BrandButton::Style::outlined, column_);
    adminButton_->setObjectName(QStringLiteral("adminButton"));
    adminButton_->setFixedButtonHeight(60);
    adminButton_->setOutline(kRoleViolet, 1.5);
    adminButton_->setForeground(kRoleViolet);
    adminButton_->setIconGlyph(AppIcon::personCircle);
    adminButton_->setPaintedInBands(true);
    columnLayout_->addWidget(adminButton_);
    columnLayout_->addStretch(1);
    for (BrandButton* button : {workerButton_, adminButton_})
        button->setFont(AppTheme::withTextFamilyOnly(button->font()));

    connect(workerButton_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        emit workerChosen();
        async::reportingFailures(AppRoutes::push(this, WorkerCompanySearchScreenArgs{}));
    });
    connect(adminButton_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        emit adminChosen();
        async::reportingFailures(AppRoutes::push(this, AuthScreenArgs{}));
    });
    updateRouteButtons();

    retranslate();
    applyTheme();
    relayout();
}

void RoleSelectionScreen::updateRouteButtons()
{
    // A button whose screen is not registered would do nothing: it is absent.
    workerButton_->setVisible(AppRoutes::has<WorkerCompanySearchScreenArgs>());
    adminButton_->setVisible(AppRoutes::has<AuthScreenArgs>());
}

KALVENTO_ROUTE(RoleSelectionScreenArgs, [](const RoleSelectionScreenArgs&) { return new RoleSelectionScreen(); });

QString RoleSelectionScreen::textoBienvenida(const QString& code)
{
    return AppTexts::rolBienvenida(code);
}

QString RoleSelectionScreen::textoBotonTrabajador(const QString& code)
{
    return AppTexts::rolSoyTrabajador(code);
}

QString RoleSelectionScreen::textoBotonAdmin(const QString& code)
{
    return AppTexts::rolSoyAdministrador(code);
}

RoleSelectionScreen::Layout RoleSelectionScreen::layoutFor(QSize available)
{
    Layout l{};
    l.sideMargin = available.width() >= 900 ? 40 : 24;
    l.verticalMargin = available.height() >= 560 ? 32 : 20;
    const bool tall = available.height() >= 760;
    l.logoBox = tall ? 400 : 360;
    l.logoImage = tall ? 380 : 340;
    l.clockIcon = tall ? 270 : 256;
    l.minColumnHeight = std::max(0, available.height() - 2 * l.verticalMargin);
    return l;
}

QString RoleSelectionScreen::logoResource(bool isDark)
{
    return isDark ? QStringLiteral(":/images/logo_dark.svg") : QStringLiteral(":/images/logo_light.svg");
}

QColor RoleSelectionScreen::backgroundColor() const
{
    return QColor::fromRgba(isDark() ? 0xFF0F0A1E : 0xFFF0EBF8);
}

void RoleSelectionScreen::retranslate()
{
    const QString code = languageCode();
    welcome_->setText(textoBienvenida(code));
    workerButton_->setText(textoBotonTrabajador(code));
    adminButton_->setText(textoBotonAdmin(code));
    workerButton_->setAccessibleName(workerButton_->text());
    adminButton_->setAccessibleName(adminButton_->text());
}

void RoleSelectionScreen::applyTheme()
{
    const bool dark = isDark();
    const QColor muted = dark ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138);
    // A colour of its palette rather than a style sheet of its own: the
    // label then needs no style of its own, which Qt would make and polish
    // it with before the first frame. It fills no background either way.
    QPalette palette = welcome_->palette();
    palette.setColor(QPalette::WindowText, muted);
    welcome_->setPalette(palette);
    logo_->setSource(logoResource(dark));
    update();
}

void RoleSelectionScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
}

bool RoleSelectionScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        relayout();
    return AppScreen::eventFilter(watched, event);
}

void RoleSelectionScreen::relayout()
{
    const QSize available = scroll_->viewport()->size();
    layout_ = layoutFor(available);
    logo_->setGeometrySpec(layout_.logoBox, layout_.logoImage, layout_.clockIcon);
    body_->layout()->setContentsMargins(layout_.sideMargin, layout_.verticalMargin, layout_.sideMargin,
                                        layout_.verticalMargin);
    // The column fills the height so its stretches centre the content; a
    // taller content makes the page scroll instead.
    column_->setMinimumHeight(layout_.minColumnHeight);
}
