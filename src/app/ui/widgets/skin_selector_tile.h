#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QWidget>

class AppIconView;
class QLabel;
class SettingsRow;

// The sheet with one option per skin.
class SkinSheet : public QWidget {
    Q_OBJECT

public:
    SkinSheet(QWidget* openedBy, const AppSkinPalette& palette, QColor secondaryTextColor, QWidget* parent = nullptr);

    // What tapping an option does.
    QCoro::Task<> choose(AppSkin skin);

    QWidget* optionFor(AppSkin skin) const;

private:
    QPointer<QWidget> openedBy_;
    AppSkinPalette palette_;
    QString lang_;
};

// The settings row for the skin; a tap opens SkinSheet.
class SkinSelectorTile : public QWidget {
    Q_OBJECT

public:
    SkinSelectorTile(QColor textColor, QColor secondaryTextColor, AppSkinPalette palette, QWidget* parent = nullptr);

    static QString _skinName(AppSkin skin, const QString& lang);
    static QString _skinSubtitle(AppSkin skin, const QString& lang);

    QLabel* valueLabel() const { return value_; }
    AppIconView* chevron() const { return chevron_; }
    const AppSkinPalette& palette() const { return palette_; }

    SkinSheet* _showSelector();
    // For a screen that follows the brightness and skin: new colours.
    void setColors(const QColor& text, const QColor& secondary, const AppSkinPalette& palette);

private:
    void refresh();

    QColor textColor_;
    QColor secondaryTextColor_;
    AppSkinPalette palette_;
    QLabel* title_ = nullptr;
    QLabel* value_ = nullptr;
    AppIconView* chevron_ = nullptr;
};
