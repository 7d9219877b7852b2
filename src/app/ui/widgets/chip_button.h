#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QPushButton>

// A tappable chip ("Ver mapa"): a pill tinted with its colour and outlined
// with it, holding a glyph and a short text in that colour, deepened or
// lightened until it reads on what the chip sits on. A deeper tint shows
// under the pointer and while pressed.
class ChipButton : public QPushButton {
    Q_OBJECT

public:
    ChipButton(AppIcon icon, const QColor& color, const QString& text = {}, QWidget* parent = nullptr);

    void setGlyph(AppIcon icon);
    AppIcon glyph() const
    {
        return icon_;
    }
    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    // What the chip sits on (the skin's surface unless told).
    void setBackdrop(const QColor& backdrop);
    // The colour of the text and glyph as drawn.
    QColor ink() const
    {
        return ink_;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QFont chipFont() const;

    AppIcon icon_;
    QColor color_;
    QColor backdrop_;
    QColor ink_;
};
