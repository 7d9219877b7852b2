#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class SheetPanel;

// The sheet that lists the twelve languages.
class LanguageSheet : public QWidget {
    Q_OBJECT

public:
    LanguageSheet(QWidget* openedBy, int windowHeight, QWidget* parent = nullptr);

    // What tapping a language does.
    QCoro::Task<> choose(QString code);

    QStringList listedCodes() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QPointer<QWidget> openedBy_;
    SheetPanel* panel_ = nullptr;
    QWidget* list_ = nullptr;
    int maxHeight_ = 0;
};

// The settings row for the interface language; a tap opens LanguageSheet.
class LanguageSelectorTile : public QWidget {
    Q_OBJECT

public:
    LanguageSelectorTile(QColor textColor, QColor secondaryTextColor, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // For a screen that follows the brightness: new title and subtitle colours.
    void setTextColors(const QColor& text, const QColor& secondary);
    QLabel* subtitleLabel() const { return subtitle_; }

    // Opens the sheet over the window; returns it (for tests).
    LanguageSheet* mostrarSelectorIdioma();

private:
    void refresh();

    QColor textColor_;
    QColor secondaryTextColor_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};
