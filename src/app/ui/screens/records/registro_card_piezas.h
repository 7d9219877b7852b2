#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <optional>

// The parts of a record's card that paint themselves rather than through a
// style sheet of their own: a list recycles cards as it scrolls, and every
// new card would otherwise pay for a style of its own on each such part.
namespace RegistroCardPiezas {

// The administrator's badge colour.
inline const QColor kInsignia(0x52, 0x25, 0xB3);

// A rounded panel filled with one colour, with a glyph in its middle if
// told.
class PanelRelleno : public QFrame {
public:
    PanelRelleno(qreal radius, QWidget* parent);
    void setRelleno(const QColor& color);
    void setGlifo(AppIcon icono, int lado, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor color_;
    std::optional<AppIcon> glifo_;
    int ladoGlifo_ = 0;
    QColor colorGlifo_;
};

// The administrator's badge: white words on the badge colour inside a thin
// border.
class InsigniaAdmin : public QLabel {
public:
    explicit InsigniaAdmin(QWidget* parent);
    void setBorde(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor borde_;
};

// Correcting the hours: a quieter square, the pencil on a tint of blue
// (deeper while pressed), its ring for keyboard focus only.
class BotonEditar : public QPushButton {
public:
    BotonEditar(const QColor& color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace RegistroCardPiezas
