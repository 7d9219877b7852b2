#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

// The glyphs the shared controls draw, painted as vector shapes so they look
// the same on every desktop whatever icon fonts it has.
enum class AppIcon {
    check,
    checkCircle,
    warning,
    info,
    close,
    lockOff,
    person,
    personCircle,
    clock,
    language,
    globe,
    key,
    chevronRight,
    gridDots,
    sparkles,
    halfCircle,
    layers,
};

namespace AppIcons {
void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color);
QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio = 2.0);
QIcon icon(AppIcon icon, int size, const QColor& color);
}  // namespace AppIcons

// One glyph as a widget; direction glyphs (the chevron) turn round in a
// right-to-left layout.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    AppIconView(AppIcon icon, int size, QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    AppIcon icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon icon_;
    QColor color_;
};
