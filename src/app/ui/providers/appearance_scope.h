#pragma once

#include "appearance/app_skin_palette.h"

#include <QLocale>
#include <QObject>
#include <QPointer>

#include <optional>

class LanguageProvider;
class ThemeProvider;
class SkinProvider;
class QTranslator;
class QVariantAnimation;

// Hands the three appearance notifiers to every screen and keeps the
// application in step with them: palette, style sheet, default locale,
// layout direction (right to left for Arabic) and Qt's own translations.
class AppearanceScope : public QObject {
    Q_OBJECT

public:
    static constexpr int kThemeAnimationMs = 200;

    // The scope becomes the process's current one until it is destroyed.
    AppearanceScope(LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin,
                    QObject* parent = nullptr);
    ~AppearanceScope() override;

    // The current scope; when App has not made one (a widget shown on its
    // own) a default one with Spanish, system mode and the default skin.
    static AppearanceScope& current();
    // The locale dates and numbers are written in for a language code. The
    // texts write their numbers in Latin digits, so Arabic takes a locale
    // whose digits are Latin too (with the same month names), and a screen
    // never shows two digit shapes side by side.
    static QLocale localeFor(const QString& code);

    LanguageProvider& language() const;
    ThemeProvider& theme() const;
    SkinProvider& skin() const;

    QString languageCode() const;
    bool isDark() const;
    AppSkin appSkin() const;
    AppSkinPalette palette(const std::optional<QColor>& accentOverride = std::nullopt) const;

    // Whether changes are pushed to the QApplication (palette, style sheet,
    // locale, direction). On by default; tests of pure state turn it off.
    void setAppliesToApplication(bool on);
    void applyToApplication();
    // Whether a change of brightness is still fading the standard controls'
    // colours (kThemeAnimationMs).
    bool isFading() const;

signals:
    void languageChanged();
    // Brightness or theme mode changed.
    void themeChanged();
    void skinChanged();
    // Any of the three.
    void appearanceChanged();

private:
    QPointer<LanguageProvider> language_;
    QPointer<ThemeProvider> theme_;
    QPointer<SkinProvider> skin_;
    bool appliesToApplication_ = true;
    void installQtTranslations(const QString& code);

    std::optional<bool> appliedDark_;
    QTranslator* qtTranslator_ = nullptr;
    QString qtTranslationsCode_;
    QVariantAnimation* themeAnimation_ = nullptr;
};
