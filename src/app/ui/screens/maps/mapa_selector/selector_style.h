#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

// What the zone picker and its sections draw and write alike.
namespace zonasel {

inline const QColor kBrand(0x6D, 0x39, 0xD9);
inline const QColor kAzul(0x21, 0x96, 0xF3);
inline const QColor kVerde(0x22, 0xC5, 0x5E);
inline const QColor kAmbar(0xF5, 0x9E, 0x0B);
inline const QColor kRojo(0xEF, 0x44, 0x44);

// A plain-text label of `px` pixels and `weight`.
QLabel* etiqueta(int px, int weight, bool wrap = true);
// The label's text in `color`.
void colorear(QLabel* label, const QColor& color);

// The map screens take fixed light or dark colours, not the skin's: the
// page, its scroll area and body on `fondo`. Answers the page's text colour.
QColor pintarPagina(QWidget* pagina, QScrollArea* scroll, QWidget* cuerpo, const QColor& fondo, bool dark);

// The shortest text that reads back as the same number, with ".0" on whole
// numbers, as the fields show a loaded zone.
QString numeroCorto(double v);
// The shortest text that reads back as the same number.
QString numeroMinimo(double v);

}  // namespace zonasel
