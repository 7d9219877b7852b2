#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QWidget>

class AppIconView;
class QLabel;

// A small figure on a card (hours, a zone, a note): a pill tinted with its
// colour holding a glyph and a short text in that colour, deepened or
// lightened until it reads on the card. The text is a plain-text label.
class MetricChip : public QWidget {
    Q_OBJECT

public:
    explicit MetricChip(AppIcon icon, const QColor& color, const QString& text = {}, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    AppIcon icon() const;
    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    void setText(const QString& text);
    QString text() const;
    // Keeps the pill at least as wide as it is with `text`, so that a row of
    // chips wraps alike whatever figure this one shows.
    void setWidestText(const QString& text);
    // What the chip sits on (the card's surface unless told).
    void setBackdrop(const QColor& backdrop);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    AppIconView* icon_;
    QLabel* label_;
    QColor color_;
    QColor backdrop_;
    QString widest_;
    // The ink the label and the glyph were last given.
    QColor ink_;
};
