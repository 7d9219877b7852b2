#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

// A row of segments with a sliding thumb under the chosen one. Clicks and
// the arrow keys (mirrored in right to left) choose; setPosition() lets the
// thumb follow a continuous value, e.g. a PageStrip being swiped. Takes
// keyboard focus and names itself and its choice for assistive tools.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& segments = {}, QWidget* parent = nullptr);

    void setSegments(const QStringList& segments);
    QStringList segments() const { return segments_; }
    int count() const { return static_cast<int>(segments_.size()); }
    // A glyph before each segment's label, in the label's colour (one per
    // segment; none: labels only).
    void setIcons(const QList<AppIcon>& icons);
    QList<AppIcon> icons() const { return icons_; }

    int currentIndex() const { return current_; }
    // Moves the thumb (animated) and emits currentChanged when it changes.
    void setCurrentIndex(int index);
    // The thumb at a fractional index (0 .. count-1); the selection follows
    // the nearest segment without emitting currentChanged.
    void setPosition(qreal position);
    qreal position() const { return position_; }

    // Colours; invalid ones follow the theme (track: the skin's segment
    // background, thumb: primary, labels: on-primary and muted).
    void setColors(const QColor& track, const QColor& thumb, const QColor& onThumb, const QColor& muted);
    // The rectangle the thumb occupies now.
    QRectF thumbRect() const;
    QRectF segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    // A segment was chosen by click or key.
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateAccessibleName();
    int visualIndex(int index) const;

    QStringList segments_;
    QList<AppIcon> icons_;
    int current_ = 0;
    qreal position_ = 0;
    QColor track_, thumb_, onThumb_, muted_;
    QVariantAnimation* slide_;
};
