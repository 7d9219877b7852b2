#include "navigation/app_routes.h"
#include "screens/role_selection_screen.h"

#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/threads/background_release.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "support/async_test.h"
#include "support/pooled_threads.h"
#include "theme/app_theme.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/svg_raster_cache.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointF>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

class RoleSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LanguageProvider>(nullptr, &store);
        theme = std::make_unique<ThemeProvider>(nullptr, &store);
        skin = std::make_unique<SkinProvider>(nullptr, &store);
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
    }
    void TearDown() override
    {
        navigator.reset();
        scope.reset();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    // A window of the given size with the screen as its only page.
    std::unique_ptr<QWidget> showInWindow(RoleSelectionScreen*& screen, QSize size)
    {
        auto window = std::make_unique<QWidget>();
        auto* pages = new QStackedLayout(window.get());
        pages->setContentsMargins(0, 0, 0, 0);
        screen = new RoleSelectionScreen;
        navigator = std::make_unique<Navigator>(pages, window.get());
        navigator->replaceAll(screen);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return window;
    }

    platform::MemoryPreferencesStore store;
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::unique_ptr<Navigator> navigator;
};

// Stand-ins for the two screens the buttons open, registered for one test
// and removed after it (the real ones may be registered by then).
struct StandInRoutes {
    QList<QString> opened;
    QHash<QString, AppRoutes::Factory> saved;
    StandInRoutes()
    {
        for (const char* name : {Routes::workerCompanySearch, Routes::adminSignIn}) {
            const QString n = QString::fromLatin1(name);
            saved.insert(n, AppRoutes::factory(n));
            AppRoutes::restoreRoute(n, [this, n](const std::any&) {
                opened << n;
                auto* page = new QWidget;
                page->setObjectName(n);
                return page;
            });
        }
    }
    ~StandInRoutes()
    {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            AppRoutes::restoreRoute(it.key(), it.value());
    }
};

TEST(RoleSelectionTexts, TablesAndEnglishFallback)
{
    struct Case {
        const char* code;
        const char* welcome;
        const char* worker;
        const char* admin;
    };
    const Case cases[] = {
        {"es", "Bienvenido, ¿Cómo quieres acceder?", "SOY TRABAJADOR", "SOY ADMINISTRADOR"},
        {"ar", "مرحباً، كيف تريد تسجيل الدخول؟", "أنا عامل", "أنا مسؤول"},
        {"hu", "Üdvözöljük, hogyan szeretne belépni?", "MUNKÁS VAGYOK", "ADMINISZTRÁTOR VAGYOK"},
        {"zh", "欢迎，您想如何登录？", "我是员工", "我是管理员"},
        // Unknown codes and the Spanish code in capitals read as English.
        {"ES", "Welcome, how would you like to sign in?", "I AM A WORKER", "I AM AN ADMIN"},
        {"ca", "Welcome, how would you like to sign in?", "I AM A WORKER", "I AM AN ADMIN"},
        {"", "Welcome, how would you like to sign in?", "I AM A WORKER", "I AM AN ADMIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(RoleSelectionScreen::textoBienvenida(QString::fromUtf8(c.code)), QString::fromUtf8(c.welcome));
        EXPECT_EQ(RoleSelectionScreen::textoBotonTrabajador(QString::fromUtf8(c.code)), QString::fromUtf8(c.worker));
        EXPECT_EQ(RoleSelectionScreen::textoBotonAdmin(QString::fromUtf8(c.code)), QString::fromUtf8(c.admin));
    }
}

TEST(RoleSelectionLayout, Breakpoints)
{
    struct Case {
        QSize available;
        int side;
        int vertical;
        int logoBox;
        int logoImage;
    };
    const Case cases[] = {
        {{899, 759}, 24, 32, 360, 340}, {{900, 760}, 40, 32, 400, 380},  {{1200, 559}, 40, 20, 360, 340},
        {{600, 560}, 24, 32, 360, 340}, {{900, 1000}, 40, 32, 400, 380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        const auto l = RoleSelectionScreen::layoutFor(c.available);
        EXPECT_EQ(l.sideMargin, c.side);
        EXPECT_EQ(l.verticalMargin, c.vertical);
        EXPECT_EQ(l.logoBox, c.logoBox);
        EXPECT_EQ(l.logoImage, c.logoImage);
        EXPECT_EQ(l.minColumnHeight, c.available.height() - 2 * c.vertical);
    }
    EXPECT_EQ(RoleSelectionScreen::layoutFor({900, 760}).clockIcon, 270);
    EXPECT_EQ(RoleSelectionScreen::layoutFor({900, 759}).clockIcon, 256);
}

TEST_F(RoleSelectionTest, FollowsLanguageAndThemeAtOnce)
{
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    EXPECT_EQ(screen->welcomeLabel()->text(), QString::fromUtf8("Bienvenido, ¿Cómo quieres acceder?"));
    EXPECT_EQ(screen->logo()->source(), QStringLiteral(":/images/logo_light.svg"));
    EXPECT_FALSE(screen->logo()->isFallback());
    EXPECT_EQ(screen->backgroundColor(), QColor::fromRgba(0xFFF0EBF8));

    testsupport::run(language->cambiarIdioma(QStringLiteral("de")));
    EXPECT_EQ(screen->workerButton()->text(), QStringLiteral("ICH BIN ARBEITER"));
    EXPECT_EQ(screen->adminButton()->text(), QStringLiteral("ICH BIN ADMIN"));

    testsupport::run(language->cambiarIdioma(QStringLiteral("ar")));
    EXPECT_EQ(qApp->layoutDirection(), Qt::RightToLeft);

    testsupport::run(theme->setThemeMode(ThemeMode::dark));
    EXPECT_EQ(screen->logo()->source(), QStringLiteral(":/images/logo_dark.svg"));
    EXPECT_EQ(screen->backgroundColor(), QColor::fromRgba(0xFF0F0A1E));
}

TEST_F(RoleSelectionTest, MissingLogoGivesGradientFallback)
{
    StandInRoutes routes;
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    screen->logo()->setSource(QStringLiteral(":/images/no_such_logo.png"));
    EXPECT_TRUE(screen->logo()->isFallback());
    const QImage shot = screen->logo()->grab().toImage();
    // The centre of the fallback square is the gradient or the white clock,
    // never the page background.
    const QColor centreLeft = shot.pixelColor(shot.width() / 2 - 150, shot.height() / 2);
    EXPECT_GT(centreLeft.blue(), centreLeft.green() + 40) << centreLeft.name().toStdString();
    EXPECT_TRUE(screen->workerButton()->isVisible());
}

TEST_F(RoleSelectionTest, LayoutFollowsAvailableSizeAndShortWindowScrolls)
{
    // Both buttons shown, whichever screens the program has registered.
    StandInRoutes routes;
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    // 900 high less the 56 app bar: 844 available.
    EXPECT_EQ(screen->currentLayout().logoBox, 400);
    EXPECT_EQ(screen->currentLayout().sideMargin, 40);

    window->resize(800, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->currentLayout().logoBox, 360);
    EXPECT_EQ(screen->currentLayout().sideMargin, 24);
    EXPECT_EQ(screen->currentLayout().verticalMargin, 20);
    auto* bar = screen->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // Both buttons can be brought into view.
    const QRect viewport = screen->scrollArea()->viewport()->rect();
    const QPoint adminBottom =
        screen->adminButton()->mapTo(screen->scrollArea()->viewport(), screen->adminButton()->rect().bottomLeft());
    EXPECT_TRUE(viewport.contains(adminBottom));
}

TEST_F(RoleSelectionTest, ButtonsOpenTheirScreensWithLightHaptic)
{
    StandInRoutes routes;
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    screen->updateRouteButtons();
    ASSERT_TRUE(screen->workerButton()->isVisible());
    ASSERT_TRUE(screen->adminButton()->isVisible());
    QSignalSpy worker(screen, &RoleSelectionScreen::workerChosen);
    QSignalSpy admin(screen, &RoleSelectionScreen::adminChosen);
    HapticService::clearRecorded();
    QTest::mouseClick(screen->workerButton(), Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->topPage()->objectName(), QString::fromLatin1(Routes::workerCompanySearch));
    // Back shows the role choice again as it was.
    navigator->pop();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->topPage(), screen);
    QTest::mouseClick(screen->adminButton(), Qt::LeftButton);
    EXPECT_EQ(navigator->topPage()->objectName(), QString::fromLatin1(Routes::adminSignIn));
    EXPECT_EQ(worker.count(), 1);
    EXPECT_EQ(admin.count(), 1);
    EXPECT_EQ(routes.opened, (QList<QString>{QString::fromLatin1(Routes::workerCompanySearch),
                                             QString::fromLatin1(Routes::adminSignIn)}));
    EXPECT_EQ(HapticService::recorded(), (QList<HapticKind>{HapticKind::lightImpact, HapticKind::lightImpact}));
}

TEST_F(RoleSelectionTest, ButtonsAreAbsentWhileTheirScreensAreNotRegistered)
{
    if (AppRoutes::has(QString::fromLatin1(Routes::workerCompanySearch))
        || AppRoutes::has(QString::fromLatin1(Routes::adminSignIn)))
        GTEST_SKIP() << "both onboarding screens exist";
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    EXPECT_FALSE(screen->workerButton()->isVisible());
    EXPECT_FALSE(screen->adminButton()->isVisible());
}

TEST_F(RoleSelectionTest, ColumnTakesItsFullWidthOnAWideWindow)
{
    StandInRoutes routes;
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1080, 820});
    screen->updateRouteButtons();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->workerButton()->width(), 520);
    EXPECT_EQ(screen->adminButton()->width(), 520);
    window->resize(420, 820);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->workerButton()->width(), 420 - 2 * 24);
}

// `text` in `font`, black on white, as a line of its own.
QImage drawnText(const QString& text, const QFont& font, Qt::LayoutDirection direction)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

bool hasColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                return true;
        }
    return false;
}

// The texts of a start's first frame leave out the colour emoji family the
// application's font names after the text family, which spares the start a
// list of fallback faces: in every language they must draw exactly as in the
// application's font.
TEST_F(RoleSelectionTest, TextsDrawAsInTheApplicationsFontInEveryLanguage)
{
    struct ApplicationFont {
        QFont before = qApp->font();
        QFont font = [this] {
            QFont f = before;
            f.setFamilies(AppTheme::fontFamilies());
            return f;
        }();
        ApplicationFont()
        {
            qApp->setFont(font);
        }
        ~ApplicationFont()
        {
            qApp->setFont(before);
        }
    } application;
    const auto inApplicationFamilies = [&application](QFont font) {
        font.setFamilies(application.font.families());
        return font;
    };
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    for (const QString& code : LanguageProvider::supportedCodes()) {
        SCOPED_TRACE(code.toStdString());
        testsupport::run(language->cambiarIdioma(code));
        const struct {
            const char* what;
            const QWidget* widget;
            QString text;
        } texts[] = {
            {"welcome", screen->welcomeLabel(), screen->welcomeLabel()->text()},
            {"worker", screen->workerButton(), screen->workerButton()->text()},
            {"admin", screen->adminButton(), screen->adminButton()->text()},
        };
        for (const auto& t : texts) {
            SCOPED_TRACE(t.what);
            ASSERT_FALSE(t.text.isEmpty());
            EXPECT_EQ(t.widget->font().families().size(), 1);
            const Qt::LayoutDirection direction = t.widget->layoutDirection();
            EXPECT_EQ(drawnText(t.text, t.widget->font(), direction),
                      drawnText(t.text, inApplicationFamilies(t.widget->font()), direction));
        }
    }
    // The comparison reaches the emoji family where a text needs it.
    if (!AppTheme::colorEmojiFamily().isEmpty()) {
        EXPECT_TRUE(hasColour(drawnText(QString::fromUtf8("🟢"),
                                        inApplicationFamilies(screen->welcomeLabel()->font()), Qt::LeftToRight)));
    }
}

TEST_F(RoleSelectionTest, SkinChangeLeavesTheScreenAlone)
{
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1000, 900});
    const QImage before = screen->grab().toImage();
    testsupport::run(skin->setSkin(AppSkin::monochrome));
    QCoreApplication::processEvents();
    // The language button follows the skin; mask it out.
    QImage after = screen->grab().toImage();
    const QRect selector(screen->languageSelector()->mapTo(screen, QPoint(0, 0)), screen->languageSelector()->size());
    QImage a = before, b = after;
    for (QImage* img : {&a, &b}) {
        for (int y = selector.top(); y <= selector.bottom(); ++y)
            for (int x = selector.left(); x <= selector.right(); ++x)
                img->setPixel(x * img->devicePixelRatio(), y * img->devicePixelRatio(), 0);
    }
    EXPECT_EQ(a, b);
}

// The logo's picture is kept on disk for the next start, and a screen that
// finds it draws exactly what one drawing from the outlines draws; a kept
// picture that does not answer (damaged, cut short, from other outlines or
// another size) is drawn afresh and replaced. At the sizes the build kept
// the logo's image for, that image is shown and nothing goes to disk.
TEST_F(RoleSelectionTest, LogoPictureKeptForTheNextStartDrawsTheSame)
{
    const QString folder = SvgRasterCache::folder();
    const QString kept = QDir(folder).filePath(QStringLiteral("logo_light.svg.raster"));
    QDir(folder).removeRecursively();
    const auto shotAt = [this](QSize size) {
        RoleSelectionScreen* screen = nullptr;
        auto window = showInWindow(screen, size);
        const QImage image = window->grab().toImage();
        QThreadPool::globalInstance()->waitForDone();
        return image;
    };
    for (const QSize size : {QSize(1080, 820), QSize(900, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QImage first = shotAt(size);
        EXPECT_FALSE(QFileInfo::exists(kept)) << "the build's image was drawn again";
        EXPECT_EQ(shotAt(size), first);
    }
    // A narrow window shrinks the logo to a size the build kept no image for.
    const auto shot = [&shotAt] { return shotAt({340, 700}); };
    const auto keptBytes = [&kept] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QImage drawn = shot();
    const QByteArray stored = keptBytes();
    ASSERT_FALSE(stored.isEmpty()) << "no picture was kept";
    EXPECT_EQ(QFile(kept).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // A later screen reads the kept picture and leaves the file alone: the
    // same file, not a copy written in its place.
    const auto fileId = [&kept] {
        struct stat st {};
        return ::stat(QFile::encodeName(kept).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t keptFile = fileId();
    EXPECT_EQ(shot(), drawn);
    EXPECT_EQ(fileId(), keptFile);
    EXPECT_EQ(keptBytes(), stored);

    struct Damage {
        const char* name;
        QByteArray bytes;
    };
    QByteArray otherKey = stored;
    otherKey[10] = char(otherKey[10] ^ 0x55);
    QByteArray otherSize = stored;
    otherSize[28] = char(otherSize[28] + 1);
    // The outlines' natural size, read before anything is drawn.
    QByteArray otherNatural = stored;
    otherNatural[36] = char(otherNatural[36] + 7);
    const Damage damages[] = {
        {"cut short", stored.left(stored.size() / 2)}, {"other outlines", otherKey}, {"other size", otherSize},
        {"other natural size", otherNatural},          {"empty", QByteArray()},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(d.bytes);
        file.close();
        EXPECT_EQ(shot(), drawn);
        EXPECT_EQ(keptBytes(), stored);
    }
}

// The logos leave the rounded square's corners empty and are drawn without
// a clip; outlines that fill the whole square are still cut to its rounded
// corners, where the page shows through.
TEST_F(RoleSelectionTest, OutlinesFillingTheSquareAreCutToItsRoundedCorners)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString filled = dir.filePath(QStringLiteral("filled.svg"));
    QFile file(filled);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">)"
               R"(<rect width="256" height="256" fill="#FF0000"/></svg>)");
    file.close();
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1080, 820});
    RoleSelectionLogo* logo = screen->logo();
    logo->setSource(filled);
    ASSERT_FALSE(logo->isFallback());
    const QImage image = logo->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const qreal scale = std::min<qreal>(1.0, std::min(logo->width(), logo->height()) / qreal(logo->boxSize()));
    const qreal side = logo->imageSize() * scale;
    const QPointF corner((logo->width() - side) / 2.0, (logo->height() - side) / 2.0);
    const auto red = [&image, ratio](QPointF at) { return image.pixelColor((at * ratio).toPoint()) == Qt::red; };
    EXPECT_TRUE(red(corner + QPointF(side / 2, side / 2)));
    EXPECT_TRUE(red(corner + QPointF(side / 2, 2)));
    for (const QPointF inside :
         {QPointF(2, 2), QPointF(side - 3, 2), QPointF(2, side - 3), QPointF(side - 3, side - 3)})
        EXPECT_FALSE(red(corner + inside)) << inside.x() << "," << inside.y();
    QDir(SvgRasterCache::folder()).removeRecursively();
}

// The role screen's frames (its logo's picture and its two buttons) are
// drawn on the UI thread alone: drawn whole, Qt's raster engine would split
// them over its thread pool, and the first frame of a start would start a
// thread per core before it is done.
TEST_F(RoleSelectionTest, ItsFramesAreDrawnWithoutStartingThePoolsThreads)
{
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {1080, 820});
    // What showing the window left to do (earlier windows' deletion, events
    // still queued) is done before the threads are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    testsupport::emptyThreadPool();
    // Earlier tests may have left the background frees' own pool a thread
    // (idle for half a minute), as this free does: only threads the frames
    // start count.
    QSemaphore freed;
    platform::releaseInBackground([&freed] { freed.release(); });
    freed.acquire();
    const QSet<QString> before = testsupport::pooledThreadIds();
    const QImage first = window->grab().toImage();
    const QImage again = window->grab().toImage();
    const QSet<QString> started = testsupport::pooledThreadIds() - before;
    EXPECT_TRUE(started.isEmpty()) << started.size() << " pool threads started by two frames";
    EXPECT_TRUE(again == first) << "the second frame differs from the first";
}

// The screen in light and dark, Spanish and Arabic, checked for what a person
// would see (the picture fills the window, the page colour shows at the
// corner, every visible label and button has text); the pictures are kept
// only when KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(RoleSelectionTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    QList<QRgb> corners;
    for (const char* code : {"es", "ar"}) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(code) + (dark ? " dark" : " light"));
            testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
            testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            RoleSelectionScreen* screen = nullptr;
            auto window = showInWindow(screen, {1080, 820});
            const QImage image = window->grab().toImage();
            EXPECT_EQ(image.size(), window->size() * image.devicePixelRatio());
            const QColor corner = image.pixelColor(2, 2);
            const QColor page = screen->backgroundColor();
            EXPECT_LE(std::abs(corner.red() - page.red()) + std::abs(corner.green() - page.green())
                          + std::abs(corner.blue() - page.blue()),
                      6)
                << corner.name().toStdString() << " vs " << page.name().toStdString();
            corners << corner.rgb();
            for (const QLabel* label : screen->findChildren<QLabel*>()) {
                if (label->isVisibleTo(window.get()) && label->pixmap().isNull()) {
                    EXPECT_FALSE(label->text().trimmed().isEmpty()) << label->objectName().toStdString();
                }
            }
            EXPECT_FALSE(screen->workerButton()->text().trimmed().isEmpty());
            EXPECT_FALSE(screen->adminButton()->text().trimmed().isEmpty());
            if (!dir.isEmpty()) {
                const QString path = QStringLiteral("%1/role_selection_%2_%3.png")
                                         .arg(dir, QLatin1String(code), dark ? "dark" : "light");
                EXPECT_TRUE(image.save(path));
            }
        }
    }
    EXPECT_NE(corners[0], corners[1]);  // light and dark pages differ
    RoleSelectionScreen* screen = nullptr;
    auto window = showInWindow(screen, {900, 600});
    const QImage shortImage = window->grab().toImage();
    EXPECT_EQ(shortImage.size(), window->size() * shortImage.devicePixelRatio());
    if (!dir.isEmpty())
        shortImage.save(dir + QStringLiteral("/role_selection_short.png"));
}

// A first start draws the logo from the recording of its drawing the build
// carries, without Qt SVG: the same pixels as drawing its outlines, in either
// theme and at every size the window gives it. Last of the screen's tests: in
// the sanitized build its small windows have left one of Qt's pooled threads
// idle behind them, which the pool test above would count.
TEST_F(RoleSelectionTest, LogoFromTheBuildsRecordingDrawsAsItsOutlines)
{
    QTemporaryDir outlinesDir;
    ASSERT_TRUE(outlinesDir.isValid());
    for (bool dark : {false, true}) {
        testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        for (const QSize size : {QSize(1080, 820), QSize(900, 600), QSize(420, 760), QSize(300, 520)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(dark ? "dark" : "light")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            RoleSelectionScreen* screen = nullptr;
            auto window = showInWindow(screen, size);
            const QString source = screen->logo()->source();
            const auto drawnAfresh = [screen] {
                QDir(SvgRasterCache::folder()).removeRecursively();
                screen->logo()->update();
                return screen->logo()->grab().toImage();
            };
            const QImage recorded = drawnAfresh();
            ASSERT_FALSE(screen->logo()->isFallback());
            // The same outlines from a file of their own, which no recording
            // goes with.
            const QString outlines = outlinesDir.filePath(QFileInfo(source).fileName());
            QFile::remove(outlines);
            ASSERT_TRUE(QFile::copy(source, outlines));
            screen->logo()->setSource(outlines);
            const QImage drawn = drawnAfresh();
            ASSERT_FALSE(screen->logo()->isFallback());
            EXPECT_EQ(recorded, drawn);
            // Not an empty square: the logo's colours are in it.
            const QPoint middle(recorded.width() / 2, recorded.height() / 4);
            EXPECT_GT(qAlpha(recorded.pixel(middle)), 0);
        }
    }
    QDir(SvgRasterCache::folder()).removeRecursively();
}

}  // namespace
