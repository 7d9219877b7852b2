#include "theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>

namespace AppTheme {

QString css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

namespace {

struct BundledFonts {
    QString regular;
    QString semibold;
};

const BundledFonts& bundledFonts()
{
    static const BundledFonts fonts = [] {
        const auto load = [](const char* path) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            return families.isEmpty() ? QString() : families.first();
        };
        return BundledFonts{load(":/fonts/OpenSans-Regular.ttf"), load(":/fonts/OpenSans-Semibold.ttf")};
    }();
    return fonts;
}

}  // namespace

QString regularFontFamily()
{
    return bundledFonts().regular;
}

QString semiboldFontFamily()
{
    return bundledFonts().semibold;
}

QString fontFamily()
{
    const BundledFonts& fonts = bundledFonts();
    return fonts.regular.isEmpty() ? fonts.semibold : fonts.regular;
}

QPalette palette(bool isDark, const AppSkinPalette& skin)
{
    QPalette p;
    const QColor text = skin.textPrimary;
    const QColor muted = isDark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, skin.background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, skin.surface);
        p.setColor(group, QPalette::AlternateBase, skin.backgroundAlt);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, skin.surfaceMuted);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, skin.onAccent);
        p.setColor(group, QPalette::Highlight, skin.accentStrong);
        p.setColor(group, QPalette::HighlightedText, skin.onAccent);
        p.setColor(group, QPalette::ToolTipBase, skin.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, skin.inverseText);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Link, skin.highlight);
        p.setColor(group, QPalette::Light, skin.surfaceElevated);
        p.setColor(group, QPalette::Midlight, skin.divider);
        p.setColor(group, QPalette::Mid, skin.border);
        p.setColor(group, QPalette::Dark, skin.border.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    QColor disabledText = text;
    disabledText.setAlphaF(0.38f);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

QString styleSheet(bool isDark, const AppSkinPalette& skin)
{
    const QColor label = isDark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    QString s;
    s += QStringLiteral(
             "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QComboBox {"
             " background: %1; border: 1px solid %2; border-radius: 12px; padding: 14px 16px; color: %3; }"
             "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
             " QComboBox:focus { border: 1.5px solid %4; }")
             .arg(css(skin.inputFill), css(skin.inputBorder), css(skin.textPrimary), css(skin.highlight));
    s += QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
             " padding: 14px 24px; font-size: 16px; font-weight: 600; }"
             "QPushButton:hover { background: %3; }"
             "QPushButton:disabled { background: %4; color: %5; }")
             .arg(css(skin.accentStrong), css(skin.onAccent), css(skin.accent), css(skin.surfaceMuted), css(label));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 6px 8px; border-radius: 6px; }")
             .arg(css(skin.inverseSurface), css(skin.inverseText));
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }"
                        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }")
             .arg(css(skin.border));
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 6px 0; }"
                        "QMenu::item { padding: 10px 20px; }"
                        "QMenu::item:selected { background: %4; }")
             .arg(css(skin.surface), css(skin.textPrimary), css(skin.border), css(skin.accentSoft));
    return s;
}

void apply(QApplication& app, bool isDark, const AppSkinPalette& skin)
{
    const QString family = fontFamily();
    if (!family.isEmpty() && app.font().family() != family) {
        QFont font = app.font();
        font.setFamily(family);
        app.setFont(font);
    }
    app.setPalette(palette(isDark, skin));
    app.setStyleSheet(styleSheet(isDark, skin));
}

}  // namespace AppTheme
