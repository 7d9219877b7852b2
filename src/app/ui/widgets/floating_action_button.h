#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QPushButton>

// The extended floating action of a page: a glyph and a short label on a
// filled pill, kept at the bottom end corner of its host (the left one in
// right to left). The label's colour is chosen to read on the fill in every
// skin (a light accent gets dark text).
class FloatingActionButton : public QPushButton {
    Q_OBJECT

public:
    explicit FloatingActionButton(AppIcon icon, QWidget* host);

    void setGlyph(AppIcon icon);
    void setLabel(const QString& text);
    void setFill(const QColor& fill);
    QColor fill() const
    {
        return fill_;
    }
    QColor textColor() const
    {
        return text_;
    }
    // Moves to the bottom end corner of the host, `margin` from its edges.
    void place(int margin = 16);

private:
    void restyle();

    AppIcon icon_;
    QColor fill_ = QColor::fromRgba(0xFF6D39D9);
    QColor text_ = Qt::white;
};
