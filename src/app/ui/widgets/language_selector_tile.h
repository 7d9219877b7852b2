#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class SheetPanel;

// How a screen wants the language sheet; the defaults are the settings row's.
struct LanguageSheetOptions {
    // A globe badge before the title and the word "Idioma" under it.
    bool badgeHeader = false;
    qreal topRadius = 20;
    // The language in use gets a faint fill besides its check mark.
    bool highlightCurrent = false;
    // Tapping the language in use only closes the sheet.
    bool currentOnlyCloses = false;
    // Each entry also shows its code in capitals under its name.
    bool showCodes = false;
    // Confirms a change instead of the green snack bar; called after the sheet
    // closed, while the screen that opened it is still shown.
    std::function<void(QWidget* openedBy, const QString& code)> confirm;
};

// The sheet that lists the twelve languages.
class LanguageSheet : public QWidget {
    Q_OBJECT

public:
    LanguageSheet(QWidget* openedBy, int windowHeight, QWidget* parent = nullptr, LanguageSheetOptions options = {});

    // Opens the sheet over the window of `openedBy`; none without a navigator.
    static LanguageSheet* open(QWidget* openedBy, LanguageSheetOptions options = {});

    // What tapping a language does.
    QCoro::Task<> choose(QString code);

    QStringList listedCodes() const;

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;

private:
    QPointer<QWidget> openedBy_;
    LanguageSheetOptions options_;
    SheetPanel* panel_ = nullptr;
    QWidget* list_ = nullptr;
    int maxHeight_ = 0;
};

// The settings row for the interface language; a tap opens LanguageSheet.
class LanguageSelectorTile : public QWidget {
    Q_OBJECT

public:
    LanguageSelectorTile(QColor textColor, QColor secondaryTextColor, QWidget* parent = nullptr);

    QLabel* titleLabel() const
    {
        return title_;
    }
    // For a screen that follows the brightness: new title and subtitle colours.
    void setTextColors(const QColor& text, const QColor& secondary);
    QLabel* subtitleLabel() const
    {
        return subtitle_;
    }

    // Opens the sheet over the window; returns it (for tests).
    LanguageSheet* mostrarSelectorIdioma();

private:
    void refresh();

    QColor textColor_;
    QColor secondaryTextColor_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};
