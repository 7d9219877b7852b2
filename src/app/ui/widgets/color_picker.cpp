/*
 * Lets a person choose a colour by hue, saturation, value and alpha, either inside a form or in a
 * dialog that a coroutine waits on. The picker holds the four numbers; the painted parts read them
 * to draw and hand new ones back through setHsv. Swatches and the hex field go through setColor,
 * which converts to HSV and ends in setHsv too, so repainting, the hex text and colorChanged are
 * handled in that one place. pickColor puts the picker in a dialog and turns the route's result
 * into an optional colour.
 */
#include "widgets/color_picker.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/focus_ring.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

// One of the three painted parts; they share the picker's state.
class ColorPickerPart : public QWidget {
public:
    enum class Kind { square, hue, alpha };
    ColorPickerPart(Kind kind, ColorPicker* picker) : QWidget(picker), kind_(kind), picker_(picker)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::CrossCursor);
        if (kind == Kind::square) {
            setMinimumSize(220, 160);
            setMaximumHeight(220);
        } else
            setFixedHeight(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same 2 px inset as in pick(); if the two differed, the knob would not land under the
        // pointer.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        const AppThemeData theme = AppTheme::current();
        QPainterPath clip;
        clip.addRoundedRect(r, 8, 8);
        // The rounded clip is for the fills alone. It is undone before the knob is drawn, or the
        // knob would be cut at the corners.
        p.save();
        p.setClipPath(clip);
        if (kind_ == Kind::square) {
            // Three layers make the square: the pure hue, white fading out to the right
            // (saturation), then black growing downwards (value). So the top right corner is the
            // full hue, the top left is white and the bottom edge is black.
            p.fillRect(r, QColor::fromHsvF(float(picker_->h_), 1, 1));
            QLinearGradient white(r.topLeft(), r.topRight());
            white.setColorAt(0, Qt::white);
            white.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(r, white);
            QLinearGradient black(r.topLeft(), r.bottomLeft());
            black.setColorAt(0, QColor(0, 0, 0, 0));
            black.setColorAt(1, Qt::black);
            p.fillRect(r, black);
        } else if (kind_ == Kind::hue) {
            // Sliders run along the reading direction.
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            QLinearGradient g(rtl ? r.topRight() : r.topLeft(), rtl ? r.topLeft() : r.topRight());
            // Seven stops a sixth of the circle apart. Hue 1 is the same red as hue 0, so the last
            // stop sits just under a full turn, like the upper limit used for picking.
            for (int i = 0; i <= 6; ++i)
                g.setColorAt(i / 6.0, QColor::fromHsvF(i == 6 ? 0.999f : float(i / 6.0), 1, 1));
            p.fillRect(r, g);
        } else {
            // A checkerboard shows through the transparent end.
            const int cell = 6;
            for (int y = 0; y * cell < r.height(); ++y)
                for (int x = 0; x * cell < r.width(); ++x)
                    p.fillRect(QRectF(r.left() + x * cell, r.top() + y * cell, cell, cell),
                               (x + y) % 2 ? QColor(0xCC, 0xCC, 0xCC) : Qt::white);
            // Both ends use the current colour and differ in alpha alone, so the tint stays the
            // same along the slider whatever the present opacity.
            QColor c = picker_->color();
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            QLinearGradient g(rtl ? r.topRight() : r.topLeft(), rtl ? r.topLeft() : r.topRight());
            c.setAlphaF(0);
            g.setColorAt(0, c);
            c.setAlphaF(1);
            g.setColorAt(1, c);
            p.fillRect(r, g);
        }
        p.restore();
        const QPointF knob = knobAt(r);
        p.setBrush(Qt::NoBrush);
        // A white ring over a slightly wider black one keeps the knob visible on light and dark
        // colours alike.
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(knob, 7, 7);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(knob, 7, 7);
        if (FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, QRectF(rect()), 10, theme.primary);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        pick(e->position());
    }
    // Qt keeps sending moves to the pressed widget when the pointer leaves it; pick() clamps them,
    // so a drag past an edge stays at the end value.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (e->buttons() & Qt::LeftButton)
            pick(e->position());
    }
    // Each arrow press moves one number by 0.02. Left and Right follow the layout direction: in a
    // right-to-left layout Left adds 0.02, because dir is -1.
    void keyPressEvent(QKeyEvent* e) override
    {
        const qreal step = 0.02;
        const qreal dir = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        qreal h = picker_->h_, s = picker_->s_, v = picker_->v_, a = picker_->a_;
        // Points at the local copy that Left and Right change: saturation in the square, otherwise
        // the slider's own number.
        qreal* horizontal = kind_ == Kind::square ? &s : kind_ == Kind::hue ? &h : &a;
        switch (e->key()) {
        case Qt::Key_Left:
            *horizontal -= step * dir;
            break;
        case Qt::Key_Right:
            *horizontal += step * dir;
            break;
        case Qt::Key_Up:
            // A slider has no vertical axis, so the key goes to the base class, which ignores it
            // and lets the parent widget have it.
            if (kind_ != Kind::square)
                return QWidget::keyPressEvent(e);
            v += step;
            break;
        case Qt::Key_Down:
            if (kind_ != Kind::square)
                return QWidget::keyPressEvent(e);
            v -= step;
            break;
        default:
            return QWidget::keyPressEvent(e);
        }
        // Steps stop at the ends instead of wrapping: from 0.99, Right gives 1.01, which becomes
        // 0.999 for the hue and 1 for the others.
        picker_->setHsv(std::clamp<qreal>(h, 0, 0.999), std::clamp<qreal>(s, 0, 1), std::clamp<qreal>(v, 0, 1),
                        std::clamp<qreal>(a, 0, 1));
    }

private:
    // Sliders run along the reading direction.
    qreal along(const QRectF& r, qreal t) const
    {
        // The inverse of the mapping in pick(); a change to one needs the same change in the
        // other.
        return layoutDirection() == Qt::RightToLeft ? r.right() - t * r.width() : r.left() + t * r.width();
    }
    QPointF knobAt(const QRectF& r) const
    {
        // Value grows upwards while y grows downwards, hence 1 - v. The square is not mirrored in
        // right-to-left layouts, here or in pick().
        if (kind_ == Kind::square)
            return {r.left() + picker_->s_ * r.width(), r.top() + (1 - picker_->v_) * r.height()};
        return {along(r, kind_ == Kind::hue ? picker_->h_ : picker_->a_), r.center().y()};
    }
    // Turns a position into a fraction of the inset area and stores it. In a widget 204 px wide
    // the area starts at 2 and is 200 wide, so x = 52 gives 0.25; a right-to-left slider reads
    // that as 0.75.
    void pick(const QPointF& pos)
    {
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        qreal tx = std::clamp<qreal>((pos.x() - r.left()) / r.width(), 0, 1);
        const qreal ty = std::clamp<qreal>((pos.y() - r.top()) / r.height(), 0, 1);
        if (kind_ == Kind::square) {
            picker_->setHsv(picker_->h_, tx, 1 - ty, picker_->a_);
            return;
        }
        if (layoutDirection() == Qt::RightToLeft)
            tx = 1 - tx;
        if (kind_ == Kind::hue)
            picker_->setHsv(std::min<qreal>(tx, 0.999), picker_->s_, picker_->v_, picker_->a_);
        else
            picker_->setHsv(picker_->h_, picker_->s_, picker_->v_, tx);
    }

    Kind kind_;
    ColorPicker* picker_;
};

namespace {

// A round preset button. It knows only its colour; the picker connects its click to setColor.
class Swatch : public QAbstractButton {
public:
    Swatch(const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        // The colour has no written name, so its #AARRGGBB text serves screen readers and the
        // tooltip.
        setAccessibleName(color.name(QColor::HexArgb).toUpper());
        setToolTip(accessibleName());
    }
    QColor color_;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::current().divider, 1));
        p.setBrush(color_);
        // The 3 px inset leaves a 26 px circle, with room around it for the focus ring.
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        if (FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, QRectF(rect()), 16, AppTheme::current().primary);
    }
};

}  // namespace

ColorPicker::ColorPicker(const QColor& initial, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    square_ = new ColorPickerPart(ColorPickerPart::Kind::square, this);
    hue_ = new ColorPickerPart(ColorPickerPart::Kind::hue, this);
    alpha_ = new ColorPickerPart(ColorPickerPart::Kind::alpha, this);
    const QString lang = AppearanceScope::current().languageCode();
    square_->setAccessibleName(AppTexts::colorSaturacionBrillo(lang));
    hue_->setAccessibleName(AppTexts::colorTono(lang));
    alpha_->setAccessibleName(AppTexts::colorOpacidad(lang));
    col->addWidget(square_, 1);
    col->addWidget(hue_);
    col->addWidget(alpha_);
    swatches_ = new QWidget(this);
    new QGridLayout(swatches_);
    swatches_->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(swatches_);
    hex_ = new QLineEdit(this);
    hex_->setAccessibleName(AppTexts::colorHexadecimal(lang));
    hex_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})")), hex_));
    // Hex digits read left to right in every language.
    hex_->setLayoutDirection(Qt::LeftToRight);
    col->addWidget(hex_);
    // With the validator set, editingFinished comes only for 6 or 8 hex digits. "ff0000" gains its
    // "#" and gives opaque red; in "80FF0000" the first pair is the alpha.
    connect(hex_, &QLineEdit::editingFinished, this, [this] {
        QString text = hex_->text();
        if (!text.startsWith(QLatin1Char('#')))
            text.prepend(QLatin1Char('#'));
        const QColor c(text);
        if (c.isValid())
            setColor(c);
    });
    // These two calls come last: setColor reaches setHsv, which uses the hex field and all three
    // parts, and their pointers have no value before they are created above.
    setPresets(defaultPresets());
    setColor(initial);
}

QList<QColor> ColorPicker::defaultPresets()
{
    QList<QColor> list;
    for (QRgb rgb : {0xFF6D39D9u, 0xFF5225B3u, 0xFF3B82F6u, 0xFF0A84FFu, 0xFF22C55Eu, 0xFFF59E0Bu, 0xFFEF4444u,
                     0xFFEC4899u, 0xFF14B8A6u, 0xFF6B7280u, 0xFF1C1C1Eu, 0xFFFFFFFFu})
        list << QColor::fromRgba(rgb);
    return list;
}

QColor ColorPicker::color() const
{
    // The result is an HSV colour. fromHsvF accepts only numbers from 0 to 1, so whoever calls
    // setHsv must keep to that range.
    return QColor::fromHsvF(float(h_), float(s_), float(v_), float(a_));
}

void ColorPicker::setColor(const QColor& color)
{
    const QColor hsv = color.toHsv();
    float h, s, v, a;
    hsv.getHsvF(&h, &s, &v, &a);
    // Greys have no hue; keep the slider where it was.
    setHsv(h < 0 ? h_ : h, s, v, a);
}

// Stores the numbers without clamping, refreshes every part, and emits only when the colour
// differs from the one before, so setting the same colour twice signals once at most.
void ColorPicker::setHsv(qreal h, qreal s, qreal v, qreal a)
{
    const QColor before = color();
    h_ = h;
    s_ = s;
    v_ = v;
    a_ = a;
    const QColor now = color();
    // While the field has focus its text is left alone, so an update cannot overwrite what is
    // being typed.
    if (!hex_->hasFocus())
        hex_->setText(now.name(QColor::HexArgb).toUpper());
    square_->update();
    hue_->update();
    alpha_->update();
    if (now != before)
        emit colorChanged(now);
}

void ColorPicker::setPresets(const QList<QColor>& presets)
{
    presets_ = presets;
    rebuildSwatches();
}

void ColorPicker::rebuildSwatches()
{
    auto* grid = static_cast<QGridLayout*>(swatches_->layout());
    // takeAt hands over the layout item but not its widget, so both are deleted here; otherwise
    // the old swatches would stay as children of swatches_.
    while (auto* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < presets_.size(); ++i) {
        auto* swatch = new Swatch(presets_[i], swatches_);
        // Six to a row: index 7 goes to row 1, column 1, and the twelve default presets fill two
        // rows.
        grid->addWidget(swatch, i / 6, i % 6);
        const QColor c = presets_[i];
        connect(swatch, &QAbstractButton::clicked, this, [this, c] { setColor(c); });
    }
    swatches_->setVisible(!presets_.isEmpty());
}

void ColorPicker::setHexFieldVisible(bool visible)
{
    hex_->setVisible(visible);
}

// Turning the slider off also makes the present colour opaque, which may emit colorChanged.
// Turning it on again does not bring the earlier alpha back.
void ColorPicker::setAlphaEnabled(bool on)
{
    alpha_->setVisible(on);
    if (!on)
        setHsv(h_, s_, v_, 1);
}

namespace {

class ColorPickerDialog : public QWidget {
public:
    ColorPickerDialog(const QColor& initial, const ColorPicker::DialogLook& look)
    {
        setObjectName(QStringLiteral("ColorPickerDialog"));
        const QString lang = AppearanceScope::current().languageCode();
        const AppSkinPalette palette = AppearanceScope::current().palette();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(20, 20, 20, 16);
        col->setSpacing(14);
        if (!look.title.isEmpty()) {
            auto* title = new QLabel(look.title, this);
            title->setObjectName(QStringLiteral("colorDialogTitle"));
            title->setTextFormat(Qt::PlainText);
            title->setWordWrap(true);
            title->setStyleSheet(QStringLiteral("QLabel{font-size:18px;font-weight:700;color:%1;}")
                                     .arg(AppTheme::css(palette.textPrimary)));
            col->addWidget(title);
        }
        picker = new ColorPicker(initial, this);
        picker->setPresets(look.presets);
        picker->setHexVisible(look.hexField);
        // Replaces the size limits set by the square's constructor, so a width of 300 at ratio 0.8
        // gives a height of 240, above the usual maximum of 220.
        if (look.areaWidth > 0)
            picker->square()->setFixedSize(look.areaWidth, int(look.areaWidth * look.areaHeightRatio));
        col->addWidget(picker, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(AppTexts::cancelar(lang), this);
        cancel->setObjectName(QStringLiteral("colorCancel"));
        cancel->setFlat(true);
        auto* accept = new QPushButton(look.acceptText.isEmpty() ? AppTexts::confirmar(lang) : look.acceptText, this);
        accept->setObjectName(QStringLiteral("colorAccept"));
        // An invalid fill leaves the accept button in its ordinary style. Otherwise fill and text
        // colour come as a pair from readableFill and must be used together.
        if (look.acceptFill.isValid()) {
            const AppTheme::ReadableFill colours = AppTheme::readableFill(look.acceptFill);
            accept->setFlat(true);
            accept->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:12px;"
                                                 "padding:10px 18px;font-size:14px;font-weight:600;}")
                                      .arg(AppTheme::css(colours.fill), AppTheme::css(colours.text)));
        }
        row->addWidget(cancel);
        row->addWidget(accept);
        col->addLayout(row);
        // Cancel closes the route without a value and Accept closes it with the colour; pickColor
        // tells the two apart by whether the result is valid.
        connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
        connect(accept, &QPushButton::clicked, this, [this] { closeRoute(this, picker->color()); });
    }
    ColorPicker* picker;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        AppDialog::paintCard(p, QRectF(rect()));
    }
};

}  // namespace

// The short form: everything but the presets keeps its DialogLook default, so there is no title
// and the hex field is shown.
QCoro::Task<std::optional<QColor>> ColorPicker::pickColor(QWidget* context, QColor initial, QList<QColor> presets)
{
    DialogLook look;
    look.presets = std::move(presets);
    co_return co_await pickColor(context, initial, std::move(look));
}

// The arguments are taken by value because they must live on in the coroutine while the dialog is
// open. Without a navigator the answer is the same as for a cancelled dialog.
QCoro::Task<std::optional<QColor>> ColorPicker::pickColor(QWidget* context, QColor initial, DialogLook look)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    DialogOptions options;
    // The extra 40 is the dialog's left and right margins of 20 each, so a square 300 wide needs
    // 340.
    options.maxWidth = look.areaWidth > 0 ? look.areaWidth + 40 : 380;
    const QVariant result = co_await navigator->showDialog(new ColorPickerDialog(initial, look), options);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.value<QColor>();
}

// Has the same effect as setHexFieldVisible. A hidden field still receives the current colour's
// text.
void ColorPicker::setHexVisible(bool on)
{
    hex_->setVisible(on);
}
