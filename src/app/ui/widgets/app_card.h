#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QImage;
class QPainter;
class QVBoxLayout;

// A flat card: the theme's card colour (or a given fill), corner radius 20,
// an optional hairline border, and a vertical layout for its content.
class AppCard : public QWidget {
    Q_OBJECT

public:
    explicit AppCard(QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const
    {
        return layout_;
    }
    void setPadding(int padding);
    // Invalid (default): the theme's card colour.
    void setFill(const QColor& fill);
    // Two or more stops from the top start corner to the bottom end corner
    // (mirrored right to left), over the fill; empty (default): the fill alone.
    void setGradient(const QList<QColor>& stops);
    // Invalid (default): no border.
    void setBorder(const QColor& border, qreal width = 1);
    void setRadius(qreal radius);
    // A soft shadow of `color` under the card (none when invalid); the card
    // keeps a few pixels round its body for it.
    void setShadow(const QColor& color);
    QColor shadow() const
    {
        return shadow_;
    }
    // Where the card body is drawn (inside the shadow's room).
    QRectF bodyRect() const;
    // The two-stop form; invalid colours put back the plain fill.
    void setGradient(const QColor& start, const QColor& end);
    qreal radius() const
    {
        return radius_;
    }
    QColor fill() const;
    // A press on the card itself (not on a control in it) lays `color` over
    // its body until the press ends; invalid (default): no highlight. The
    // card does nothing else on a press.
    void setPressHighlight(const QColor& color);
    bool pressed() const
    {
        return pressed_;
    }
    // The widget whose background fill is all that lies under the card (it
    // fills with a solid colour and nothing between it and the card paints).
    // Then the card's own background (shadow, body, border) is drawn once per
    // size, look and colour under it, and copied at each paint: the same
    // pixels, without filling a page-wide gradient and border anew for every
    // card that scrolls into sight. Null (default): drawn at each paint.
    void setBackdrop(const QWidget* filler);
    // A card's shadow drawn whole for a card of `size`: what the card paints
    // under its body, however it keeps it.
    static QImage drawnShadow(QSize size, qreal dpr, qreal radius, const QColor& color);
    // The same for the card's present size as it paints it: made once per
    // size and kept.
    QImage shadowImage(qreal dpr) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QVBoxLayout* layout_;
    QColor fill_;
    QList<QColor> gradient_;
    QColor border_;
    qreal borderWidth_ = 1;
    qreal radius_ = 20;
    QColor shadow_;
    QColor pressHighlight_;
    bool pressed_ = false;
    QMargins padding_{16, 16, 16, 16};
    // Followed, not owned: a page gone since only leaves the card drawing
    // as it always did.
    QPointer<const QWidget> backdrop_;
    void applyMargins();
    void paintShadow(QPainter& p, const QRectF& body) const;
    void paintBackground(QPainter& p) const;
    bool paintKeptBackground(QPainter& p, const QRect& area) const;
};
