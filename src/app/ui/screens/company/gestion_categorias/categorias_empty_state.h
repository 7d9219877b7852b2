#pragma once

#include "appearance/app_skin_palette.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class StateChip;

// What the categories screen shows while a company has none: the tag on the
// skin's gradient, the title and what categories are for, a few example
// categories and, to whoever may manage them, the button that creates the
// first one.
class CategoriasEmptyState : public QWidget {
public:
    explicit CategoriasEmptyState(QWidget* parent = nullptr);

    QPushButton* createButton() const
    {
        return create_;
    }
    // `forCompany`: the explanation of a company's categories, else the one
    // of the global ones.
    void retranslate(const QString& lang, bool forCompany);
    void applyTheme(const AppSkinPalette& p, bool dark);

private:
    QLabel* tile_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QList<StateChip*> exampleChips_;
    QPushButton* create_ = nullptr;
};
