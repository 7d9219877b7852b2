#pragma once

#include "appearance/app_skin_palette.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// What the worker list shows while it has no rows: the people glyph on the
// company's colour, the title and text, the button that adds the first
// worker and, to whoever may not add one, the hint of what a supervisor may
// do instead.
class TrabajadoresEmptyState : public QWidget {
public:
    explicit TrabajadoresEmptyState(QWidget* parent = nullptr);

    QPushButton* addButton() const
    {
        return add_;
    }
    // The button to whoever may create workers, the hint to the others.
    void setPuedeCrear(bool puede);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, const QColor& empresa, const QColor& secundario, qreal dpr);

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* hint_ = nullptr;
};
