#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A thin rounded bar: a track and a fill from the leading edge (mirrored in
// right to left). Determinate, it fills `fraction` (0..1); indeterminate, a
// short segment sweeps along the track.
class ProximityBar : public QWidget {
    Q_OBJECT

public:
    explicit ProximityBar(QWidget* parent = nullptr);

    void setColors(const QColor& track, const QColor& fill);
    void setFraction(qreal fraction);
    qreal fraction() const
    {
        return fraction_;
    }
    void setIndeterminate(bool on);
    bool isIndeterminate() const
    {
        return indeterminate_;
    }

    // The filled share at a distance from a centre: full at the centre,
    // half at 1 km, empty from 2 km on.
    static qreal fractionForDistance(double km);

    QSize sizeHint() const override
    {
        return {120, 5};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor track_ = QColor(0, 0, 0, 20);
    QColor fill_ = QColor(0x22, 0xC5, 0x5E);
    qreal fraction_ = 0;
    bool indeterminate_ = false;
    QVariantAnimation* sweep_;
};
