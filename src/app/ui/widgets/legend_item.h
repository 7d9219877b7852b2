#pragma once

#include <QColor>
#include <QWidget>

// One row of a chart or calendar legend: a small square swatch (the colour
// at 20 % with a hairline of the colour, or only an outline) or a solid dot
// of the colour, a grey label
// cut with an ellipsis when short of room, and an optional bold value in the
// colour at the end. Mirrors in right to left.
class LegendItem : public QWidget {
    Q_OBJECT

public:
    explicit LegendItem(const QColor& color, bool outline = false, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    void setLabel(const QString& label);
    QString label() const
    {
        return label_;
    }
    // Empty: no value.
    void setValue(const QString& value);
    QString value() const
    {
        return value_;
    }
    void setLabelColor(const QColor& color);
    // A solid round dot in place of the square swatch.
    void setDot(bool dot);
    bool isDot() const
    {
        return dot_;
    }
    // The label's size in pixels; 0 keeps the legend's usual 9 points.
    void setLabelPixelSize(int px);
    // The label as drawn at the current width (ends in "…" when cut).
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QFont valueFont() const;

    QColor color_;
    QColor labelColor_ = QColor::fromRgba(0xFF8E8E93);
    bool outline_;
    bool dot_ = false;
    int labelPx_ = 0;
    QString label_;
    QString value_;
};
