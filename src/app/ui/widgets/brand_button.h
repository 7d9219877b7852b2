#pragma once

#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>

#include <memory>
#include <optional>

class ProgressSpinner;
class QTextLayout;
class QGraphicsDropShadowEffect;
class QVariantAnimation;
// A full-width action button drawn in brand colours: filled with a gradient
// (top left to bottom right) or transparent inside an outline. A button that
// may be inert can be given its own inert look (a muted fill, an outline
// and a grey label) instead of the dimmed one; the change between the two
// looks, and of the glow, takes 200 ms.
class BrandButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { gradient, outlined };

    BrandButton(Style style, QWidget* parent = nullptr);
    ~BrandButton() override;

    void setGradient(const QList<QColor>& stops);
    const QList<QColor>& gradient() const
    {
        return gradient_;
    }
    void setOutline(const QColor& color, qreal width);
    void setForeground(const QColor& color);
    void setIconGlyph(std::optional<AppIcon> icon);
    // The glyph sits in a small round badge of the label's colour.
    void setIconBadge(bool badge);
    // A soft glow of `color` around the enabled button (none when invalid).
    void setGlow(const QColor& color);
    // How the button looks while disabled (and not busy); an invalid fill
    // keeps the dimmed look.
    void setDisabledLook(const QColor& fill, const QColor& border, const QColor& label);
    void setCornerRadius(qreal radius);
    // A 1-wide border around the filled button (none when invalid).
    void setBorderColor(const QColor& color);
    // The overlay under the pointer, deeper while pressed; invalid keeps the
    // kit's faint veil.
    void setHoverColor(const QColor& color);
    QColor hoverColor() const
    {
        return hoverColor_;
    }
    // The glyph's size beside the label (24 unless told).
    void setGlyphSize(int size);
    int glyphSize() const
    {
        return glyphSize_;
    }
    void setFixedButtonHeight(int height);
    // Under a pointer the button rises 2 px and its shadow (of the fill's
    // first colour) deepens, over 180 ms; the widget keeps 2 px above the
    // button for it. Replaces the glow.
    void setHoverLift(bool on);
    // The light veil over the button under a pointer (on by default); a
    // press still shows.
    void setHoverVeil(bool on);
    // Its shape drawn in bands (see banded_paint.h), for a screen whose
    // whole first frame can then stay off Qt's drawing threads; elsewhere
    // the bands only cost instructions.
    void setPaintedInBands(bool on)
    {
        paintedInBands_ = on;
    }
    bool hoverVeil() const
    {
        return hoverVeil_;
    }
    bool hoverLift() const
    {
        return hoverLift_;
    }
    // How far the rise has gone: 0 at rest, 1 fully raised.
    qreal liftProgress() const
    {
        return lift_;
    }
    // Busy: a small ring in the foreground colour replaces glyph and label
    // and clicks do nothing, without the dimming of a disabled button. With
    // a text, the ring leads that short text (what is being done).
    void setBusy(bool busy, const QString& text = {});
    bool isBusy() const
    {
        return busy_;
    }
    // While busy the button also fades to a dimmed look (over 200 ms, as
    // the inert look does), for a form's save that holds the whole form.
    void setDimmedWhileBusy(bool dimmed);
    // 1 at rest; less while the busy button is dimmed (tests read it).
    qreal busyOpacity() const
    {
        return busyOpacity_;
    }
    const QString& busyText() const
    {
        return busyText_;
    }

    Style buttonStyle() const
    {
        return style_;
    }
    // A button may turn from outlined to filled, once what it offers is set up.
    void setButtonStyle(Style style);
    QColor foreground() const
    {
        return foreground_;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Style style_;
    QList<QColor> gradient_;
    QColor outline_;
    qreal outlineWidth_ = 1.5;
    QColor foreground_ = Qt::white;
    std::optional<AppIcon> icon_;
    qreal radius_ = 16;
    int height_ = 52;
    bool hovered_ = false;
    bool busy_ = false;
    QString busyText_;
    ProgressSpinner* spinner_ = nullptr;
    bool iconBadge_ = false;
    QColor glow_;
    QColor border_;
    QColor hoverColor_;
    int glyphSize_ = 24;
    QColor disabledFill_, disabledBorder_, disabledLabel_;
    // 1 enabled, 0 inert; runs between them when the state changes.
    qreal look_ = 1;
    QVariantAnimation* lookAnimation_ = nullptr;
    bool dimWhileBusy_ = false;
    qreal busyOpacity_ = 1;
    QVariantAnimation* busyAnimation_ = nullptr;
    QGraphicsDropShadowEffect* shadow_ = nullptr;
    bool hoverLift_ = false;
    bool hoverVeil_ = true;
    bool paintedInBands_ = false;
    qreal lift_ = 0;
    QVariantAnimation* liftAnimation_ = nullptr;

    // The label shaped once per text, font and direction: the size hint
    // reads its width and each paint draws its glyphs, where QPainter's
    // drawText would shape it again.
    mutable bool measured_ = false;
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable Qt::LayoutDirection measuredDirection_ = Qt::LeftToRight;
    mutable qreal measuredWidth_ = 0;
    mutable std::unique_ptr<QTextLayout> shaped_;  // null: a label drawText rewrites
    qreal labelWidth() const;

    // The button itself inside the widget (below the room for the rise).
    QRectF buttonRect() const;
    void animateLift(bool raised);
    void placeSpinner();
    void fadeForBusy();
    void updateGlow();
};
