#pragma once

#include <QWidget>

class QLabel;
class SegmentedControl;
class ZoneHintBand;

namespace zonasel {

// What a drag or tap on the picker's map does.
enum class ModoMapa { moverMapa, ajustarRadio, moverRadio };

// The colour that marks each mode on its hint and on the zone's border.
QColor colorDeModo(ModoMapa modo);

}  // namespace zonasel

// The picker's mode buttons with the hint band under them, and the title
// and instruction that say what a touch on the map does in the chosen mode.
class ZonaModos : public QWidget {
    Q_OBJECT

public:
    explicit ZonaModos(QWidget* parent = nullptr);

    // Marks `modo` chosen and shows its hint and instruction.
    void mostrar(zonasel::ModoMapa modo, const QString& lang, bool dark);
    void retranslate(const QString& lang, zonasel::ModoMapa actual);
    void setColors(const QColor& texto, const QColor& apagado);
    // The buttons a little larger where the hint slides under them.
    void ajustarAlto(int anchoVentana);

signals:
    void modoElegido(zonasel::ModoMapa modo);

private:
    SegmentedControl* modos_ = nullptr;
    ZoneHintBand* banda_ = nullptr;
    QLabel* titulo_ = nullptr;
    QLabel* instruccion_ = nullptr;
};
