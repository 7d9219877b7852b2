#pragma once

#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>

#include <optional>

class ProgressSpinner;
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
    void setFixedButtonHeight(int height);
    // Busy: a small ring in the foreground colour replaces glyph and label
    // and clicks do nothing, without the dimming of a disabled button. With
    // a text, the ring leads that short text (what is being done).
    void setBusy(bool busy, const QString& text = {});
    bool isBusy() const
    {
        return busy_;
    }
    const QString& busyText() const
    {
        return busyText_;
    }

    Style buttonStyle() const
    {
        return style_;
    }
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
    QColor disabledFill_, disabledBorder_, disabledLabel_;
    // 1 enabled, 0 inert; runs between them when the state changes.
    qreal look_ = 1;
    QVariantAnimation* lookAnimation_ = nullptr;
    QGraphicsDropShadowEffect* shadow_ = nullptr;

    void placeSpinner();
    void updateGlow();
};
