#include "providers/appearance_scope.h"

#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "theme/app_theme.h"
#include "widgets/label_direction.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariantAnimation>
#include <QWidget>

namespace {
AppearanceScope* currentScope = nullptr;
}

AppearanceScope::AppearanceScope(LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin,
                                 QObject* parent)
    : QObject(parent), language_(&language), theme_(&theme), skin_(&skin)
{
    currentScope = this;
    connect(language_, &LanguageProvider::changed, this, [this] {
        if (appliesToApplication_)
            applyToApplication();
        emit languageChanged();
        emit appearanceChanged();
    });
    connect(theme_, &ThemeProvider::changed, this, [this] {
        if (appliesToApplication_)
            applyToApplication();
        emit themeChanged();
        emit appearanceChanged();
    });
    connect(skin_, &SkinProvider::changed, this, [this] {
        if (appliesToApplication_)
            applyToApplication();
        emit skinChanged();
        emit appearanceChanged();
    });
}

AppearanceScope::~AppearanceScope()
{
    // Going while the colours fade: the application keeps the final ones,
    // not the in-between palette of the moment.
    if (isFading())
        themeAnimation_->setCurrentTime(themeAnimation_->totalDuration());
    if (currentScope == this)
        currentScope = nullptr;
}

AppearanceScope& AppearanceScope::current()
{
    if (!currentScope) {
        // Owned by the application object so it outlives every widget.
        auto* owner = QCoreApplication::instance();
        auto* language = new LanguageProvider(owner);
        auto* theme = new ThemeProvider(owner);
        auto* skin = new SkinProvider(owner);
        new AppearanceScope(*language, *theme, *skin, owner);
    }
    return *currentScope;
}

LanguageProvider& AppearanceScope::language() const
{
    return *language_;
}

ThemeProvider& AppearanceScope::theme() const
{
    return *theme_;
}

SkinProvider& AppearanceScope::skin() const
{
    return *skin_;
}

QString AppearanceScope::languageCode() const
{
    return language_ ? language_->languageCode() : QStringLiteral("es");
}

bool AppearanceScope::isDark() const
{
    return theme_ && theme_->isDark();
}

AppSkin AppearanceScope::appSkin() const
{
    return skin_ ? skin_->skin() : AppSkin::defaultSkin;
}

AppSkinPalette AppearanceScope::palette(const std::optional<QColor>& accentOverride) const
{
    return AppSkinTheme::resolve(appSkin(), accentOverride, isDark());
}

void AppearanceScope::setAppliesToApplication(bool on)
{
    appliesToApplication_ = on;
}

void AppearanceScope::installQtTranslations(const QString& code)
{
    if (code == qtTranslationsCode_)
        return;
    qtTranslationsCode_ = code;
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_);
        delete qtTranslator_;
        qtTranslator_ = nullptr;
    }
    // Qt's own texts (standard buttons, file dialogs, context menus) are
    // written in English; every other language loads Qt's catalogue.
    if (code == QLatin1String("en"))
        return;
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(code), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        qtTranslator_ = translator;
    } else {
        delete translator;
    }
}

bool AppearanceScope::isFading() const
{
    return themeAnimation_ && themeAnimation_->state() == QAbstractAnimation::Running;
}

QLocale AppearanceScope::localeFor(const QString& code)
{
    if (code == QLatin1String("ar"))
        return QLocale(QLocale::Arabic, QLocale::Libya);
    return QLocale(code);
}

void AppearanceScope::applyToApplication()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    const QString code = languageCode();
    QLocale::setDefault(localeFor(code));
    installQtTranslations(code);
    // Labels follow the layout direction, not the script of their text.
    LabelDirection::install(app);
    // The wheel scrolls pages; it changes a setting only where the focus is.
    WheelGuard::install(app);
    app->setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    const bool dark = isDark();
    const AppThemeData target = AppTheme::forBrightness(dark);
    const AppSkinPalette skinPalette = palette();
    AppTheme::apply(*app, target, skinPalette);
    // A change of brightness fades the standard controls' colours over
    // 200 ms; the style sheet is already the new one.
    if (appliedDark_ && *appliedDark_ != dark) {
        if (!themeAnimation_) {
            themeAnimation_ = new QVariantAnimation(this);
            themeAnimation_->setDuration(kThemeAnimationMs);
            themeAnimation_->setStartValue(0.0);
            themeAnimation_->setEndValue(1.0);
        }
        themeAnimation_->stop();
        themeAnimation_->disconnect(this);
        const AppThemeData from = AppTheme::forBrightness(*appliedDark_);
        connect(themeAnimation_, &QVariantAnimation::valueChanged, this,
                [app, from, target, skinPalette](const QVariant& v) {
                    app->setPalette(AppTheme::palette(AppTheme::lerp(from, target, v.toDouble()), skinPalette));
                });
        // A widget made while the colours fade (a page opened at that
        // moment) keeps the in-between palette it was made with: under a
        // style sheet Qt hands a new application palette down to no child.
        // At the end every widget that follows the application's palette
        // takes the final one.
        connect(themeAnimation_, &QAbstractAnimation::finished, this, [] {
            QEvent change(QEvent::ApplicationPaletteChange);
            const QWidgetList widgets = QApplication::allWidgets();
            for (QWidget* w : widgets)
                if (!w->isWindow() && !w->testAttribute(Qt::WA_SetPalette))
                    QCoreApplication::sendEvent(w, &change);
        });
        themeAnimation_->start();
    }
    appliedDark_ = dark;
}
