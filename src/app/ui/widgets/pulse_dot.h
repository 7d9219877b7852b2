#pragma once

#include <QColor>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// A live-state dot. With rings (80 × 80): a 14 px glowing dot and three
// rings that leave it 700 ms apart, each growing to 77 px and fading over
// 2200 ms, restarting from the dot; the cycle starts when the dot is first
// shown and its animations go with the widget. Without rings: a small dot
// that breathes between 80 % and 100 % of its size, 2 s each way, while
// `setActive(true)`, still otherwise. A colour change only recolours.
class PulseDot : public QWidget {
    Q_OBJECT

public:
    enum class Style { rings, breathing };
    explicit PulseDot(QColor color, Style style = Style::rings, QWidget* parent = nullptr);
    ~PulseDot() override;

    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    // Breathing style only.
    void setActive(bool active);
    void setDiameter(int px);

    // How many rings run now (tests).
    int runningRings() const;
    static constexpr int kRingMs = 2200;
    // A breath grows from 80 % to full size in this time and shrinks back
    // in as long again.
    static constexpr int kBreathHalfMs = 2000;
    // The breathing dot's scale `ms` into its cycle.
    static qreal breathScaleAt(qint64 ms);
    static constexpr int kRingGapMs = 700;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startRing(int index);

    QColor color_;
    Style style_;
    bool active_ = false;
    bool started_ = false;
    int diameter_ = 8;
    QVariantAnimation* rings_[3] = {};
    QVariantAnimation* breath_ = nullptr;
};
