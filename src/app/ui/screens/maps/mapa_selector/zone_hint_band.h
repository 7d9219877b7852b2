#pragma once

#include "widgets/app_icons.h"

#include <QWidget>

class AppCard;
class ElidingLabel;
class QLabel;
class QPropertyAnimation;

// The band under the mode buttons that holds the hint card: the chosen
// mode's glyph and title on one line, its hint below. From 1000 px of
// window width the band is 98 high and the card, a third of it (220 to 420
// wide), slides under the chosen mode; on narrower windows the card takes
// the band's whole width and the band its height.
class ZoneHintBand : public QWidget {
public:
    static constexpr int kAnchoBanda = 1000;
    static constexpr int kAltoBanda = 98;

    explicit ZoneHintBand(QWidget* parent = nullptr);

    // The chosen mode's hint; `slot` is its place in reading order (0, 1 or
    // 2), `color` its colour, under which the card is tinted.
    void mostrar(int slot, AppIcon icon, const QString& titulo, const QString& texto, const QColor& color, bool dark);
    // The title and hint take the page's text colour.
    void setTextColor(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool wide() const;
    void place(bool animate);

    AppCard* card_;
    AppIconView* icono_;
    ElidingLabel* titulo_;
    QLabel* texto_;
    QPropertyAnimation* slide_;
    int slot_ = 0;
};
