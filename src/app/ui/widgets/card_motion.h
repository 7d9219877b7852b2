#pragma once

#include <QColor>
#include <QObject>

#include <algorithm>

class QVariantAnimation;
class QWidget;
class CardMotionEffect;

// The motion of a card in a list or grid: an entrance that scales it up from
// nothing, and a hover lift on pointer-driven windows (up by 6, scaled to
// 1.012, with an optional tinted veil). Both are drawn, not laid out: the
// card keeps its geometry, so taps and the layout around it are unchanged.
// One per card, made on first use and owned by the card.
class CardMotion : public QObject {
    Q_OBJECT

public:
    static CardMotion* of(QWidget* card);

    static constexpr int kHoverMs = 180;
    static constexpr qreal kHoverLift = 6;
    static constexpr qreal kHoverScale = 1.012;
    static constexpr qreal kVeilOpacity = 0.12;
    // 400 ms for the first card and 100 ms more for each one after it.
    static int entranceDuration(int position) { return 400 + 100 * std::max(0, position); }

    // With `veil` valid, a layer of that colour in the card's rounded shape
    // fades in while hovered.
    void setHoverLift(bool enabled, const QColor& veil = {}, qreal radius = 24);
    bool hoverLiftEnabled() const { return hoverEnabled_; }
    void playEntrance(int position);
    bool entranceRunning() const;

    bool hovered() const { return hovered_; }
    // What is drawn now: scale (entrance × hover), upward shift in pixels and
    // veil opacity.
    qreal scale() const;
    qreal lift() const;
    qreal veilOpacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CardMotion(QWidget* card);
    void setHovered(bool hovered);
    void refresh();

    QWidget* card_;
    CardMotionEffect* effect_;
    QVariantAnimation* hover_;
    QVariantAnimation* entrance_;
    bool hoverEnabled_ = false;
    bool hovered_ = false;
    QColor veil_;
    qreal radius_ = 24;
};
