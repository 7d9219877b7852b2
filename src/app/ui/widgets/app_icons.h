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
    // A cross in a ring: refused, rejected.
    closeCircle,
    lockOff,
    person,
    // A person with a check mark beside him: someone whose role is granted.
    personCheck,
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
    // Direction glyphs: drawn for left to right, mirrored by the kit in a
    // right-to-left layout.
    chevronLeft,
    arrowBack,
    arrowForward,
    // Leaving (signing out): a door with an arrow going out along the
    // reading direction.
    logout,
    // The rest.
    chevronUp,
    chevronDown,
    question,
    shield,
    shieldExclamation,
    grid,
    chat,
    paintbrush,
    documentArrow,
    // A page with its corner folded and lines of text: a written note.
    document,
    // A map folded in three panels.
    map,
    envelope,
    // Sending: a paper plane flying toward the top end.
    paperPlane,
    download,
    arrowDownCircle,
    play,
    pin,
    // The pin struck through: a place that does not count (outside the
    // zone, no position).
    pinOff,
    locationArrow,
    chart,
    reportChart,
    badge,
    building,
    people,
    add,
    edit,
    trash,
    search,
    calendar,
    // The calendar with a plus at its lower end corner: a period to act on.
    calendarPlus,
    // A scalloped seal with a check cut out of it: approved.
    sealCheck,
    moreVertical,
    home,
    settings,
    refresh,
    tag,
    power,
    dragHandle,
    image,
    addCircle,
    playArrow,
    stopSquare,
    sliders,
    camera,
    flag,
    bell,
    // Sign-in and workspace glyphs.
    lock,
    eye,
    eyeOff,
    starCircle,
    infoFilled,
    briefcase,
    sun,
    moon,
    textCursor,
    searchCircle,
    // A phone: the device's own setting (the automatic theme).
    phone,
    // Two arrows chasing each other round a circle: moving the map.
    arrowsCircle,
    // The corners of a frame: fitting a size (the zone's radius).
    cropFrame,
    // Four arrows from a centre: moving something in every direction.
    moveArrows,
    // Two buildings of a town.
    city,
    // Rings round a point with a sweeping line: a distance around a centre.
    radar,
};

namespace AppIcons {
// Whether the glyph points along the reading direction (mirrored in right
// to left).
bool isDirectional(AppIcon icon);
void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color);
// The same, mirrored when `direction` is right to left and the glyph is a
// direction glyph.
void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color, Qt::LayoutDirection direction);
QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio = 2.0);
QIcon icon(AppIcon icon, int size, const QColor& color);
// The same for a widget laid out in `direction`: a direction glyph points the
// way that layout reads.
QIcon icon(AppIcon icon, int size, const QColor& color, Qt::LayoutDirection direction);
}  // namespace AppIcons

// One glyph as a widget; direction glyphs (chevrons, arrows) turn round in a
// right-to-left layout.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    AppIconView(AppIcon icon, int size, QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const
    {
        return color_;
    }
    void setIcon(AppIcon icon);
    AppIcon icon() const
    {
        return icon_;
    }
    // A tinted rounded square behind a smaller glyph (an icon tile); an
    // invalid colour removes it.
    void setBackdrop(const QColor& fill);
    // The tile runs from `start` at its top start corner to `end` at the
    // opposite one.
    void setBackdrop(const QColor& start, const QColor& end);
    QColor backdrop() const
    {
        return backdrop_;
    }
    QColor backdropEnd() const
    {
        return backdropEnd_.isValid() ? backdropEnd_ : backdrop_;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon icon_;
    QColor color_;
    QColor backdrop_;
    QColor backdropEnd_;
};
