#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A tinted rounded layer under a row's contents that fades in while the
// pointer is over the row (or while the row is held lit, e.g. while what it
// opens is loading) and fades out after. The lit state changes at once; only
// the drawing follows the fade, so nothing has to wait for it.
class HoverHighlight : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 160;

    // Lies under `row`'s other children and follows its size.
    HoverHighlight(QWidget* row, const QColor& color, qreal radius);

    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    // Lit regardless of the pointer.
    void setHeld(bool held);
    bool hovered() const
    {
        return hovered_;
    }
    // Whether the layer is (or is fading towards being) shown.
    bool lit() const
    {
        return hovered_ || held_;
    }
    // The layer's opacity now, 0 to 1.
    qreal level() const
    {
        return level_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(bool lit);

    QWidget* row_;
    QColor color_;
    qreal radius_;
    bool hovered_ = false;
    bool held_ = false;
    qreal level_ = 0;
    QVariantAnimation* fade_;
};
