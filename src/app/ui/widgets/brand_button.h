#pragma once

#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>

#include <optional>

class ProgressSpinner;
// A full-width action button drawn in brand colours: filled with a gradient
// (top left to bottom right) or transparent inside an outline.
class BrandButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { gradient, outlined };

    BrandButton(Style style, QWidget* parent = nullptr);

    void setGradient(const QList<QColor>& stops);
    void setOutline(const QColor& color, qreal width);
    void setForeground(const QColor& color);
    void setIconGlyph(std::optional<AppIcon> icon);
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

    void placeSpinner();
};
