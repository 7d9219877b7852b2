/*
 * Shows a caption above a rounded pill with a value: child labels draw the two texts, the widget
 * itself paints the pill behind the second. lookFor() is the one source of colours; restyle()
 * writes its text colours into the labels, and paintEvent() asks it again for fill and border.
 * Changes of accent, compactness or theme therefore go through restyle(), which ends by asking for
 * a repaint.
 */
#include "widgets/time_chip.h"

#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QColor timeChipAlpha(QColor c, qreal a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Each channel moves in a straight line from `a` at 0 to `b` at 1. The alpha of both is
    // dropped and the result is opaque.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A translucent fill reads dark when, laid over the dark card behind it, its
// lightness stays under the middle.
bool readsDark(const QColor& fill, const QColor& behind)
{
    const qreal a = fill.alphaF();
    // White at 0.05 over a card of lightness 0.043 gives 0.05 + 0.041 = 0.091, well under the cut,
    // so it reads dark.
    const qreal l = (fill.lightnessF() * a) + (behind.lightnessF() * (1 - a));
    return l < 0.55;
}

}  // namespace

TimeChip::TimeChip(const QString& label, const QString& value, const QColor& accent, bool compact, bool highlighted,
                   QWidget* parent)
    : QWidget(parent), accent_(accent), compact_(compact), highlighted_(highlighted)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setObjectName(QStringLiteral("chipLabel"));
    label_->setAlignment(Qt::AlignCenter);
    value_ = new QLabel(value, this);
    value_->setTextFormat(Qt::PlainText);
    value_->setObjectName(QStringLiteral("chipValue"));
    value_->setAlignment(Qt::AlignCenter);
    // The caption's width hint is ignored, so a long caption does not widen the chip; the value
    // alone sets the preferred width.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    value_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    col->addWidget(label_);
    // Centring keeps the value label at its own width instead of stretching it over the column,
    // and the pill is drawn around that label.
    col->addWidget(value_, 0, Qt::AlignHCenter);
    setAccessibleName(label + QLatin1Char(' ') + value);
    AppTheme::follow(this, [this] { restyle(); });
    // Both labels must exist by now, since restyle() uses them unchecked.
    restyle();
}

void TimeChip::setLabel(const QString& label)
{
    label_->setText(label);
    setAccessibleName(label + QLatin1Char(' ') + value_->text());
}

void TimeChip::setValue(const QString& value)
{
    value_->setText(value);
    setAccessibleName(label_->text() + QLatin1Char(' ') + value);
}

void TimeChip::setAccent(const QColor& accent)
{
    accent_ = accent;
    restyle();
}

void TimeChip::setCompact(bool compact)
{
    compact_ = compact;
    restyle();
}

QString TimeChip::label() const
{
    return label_->text();
}

QString TimeChip::value() const
{
    return value_->text();
}

TimeChip::Look TimeChip::lookFor(const QColor& accent, bool highlighted)
{
    const auto& scope = AppearanceScope::current();
    const AppSkin skin = scope.appSkin();
    const bool dark = scope.isDark();
    Look look;
    if (skin == AppSkin::monochrome && !dark) {
        look.fill = timeChipAlpha(Qt::black, highlighted ? 0.07 : 0.04);
        look.border = timeChipAlpha(Qt::black, 0.10);
        look.value = Qt::black;
        look.label = Qt::black;
    } else if (skin == AppSkin::monochrome) {
        look.fill = timeChipAlpha(Qt::white, highlighted ? 0.08 : 0.05);
        look.border = timeChipAlpha(Qt::white, 0.12);
        look.value =
            readsDark(look.fill, QColor::fromRgba(0xFF0B0B0B)) ? QColor(Qt::white) : QColor::fromRgba(0xFF111418);
        look.label = timeChipAlpha(Qt::white, 0.60);
    } else {
        // White first moves 6 or 12 per cent toward the accent, then becomes 14 or 22 per cent
        // opaque, so the card's gradient shows through the tint.
        look.fill = timeChipAlpha(mix(Qt::white, accent, highlighted ? 0.12 : 0.06), highlighted ? 0.22 : 0.14);
        look.border = timeChipAlpha(Qt::white, highlighted ? 0.24 : 0.14);
        look.value = Qt::white;
        // Titanium weighs the fill against the palette's strong accent, not the chip's own, before
        // it picks white or near-black ink.
        if (skin == AppSkin::titanium)
            look.value =
                readsDark(look.fill, scope.palette().accentStrong) ? QColor(Qt::white) : QColor::fromRgba(0xFF111418);
        look.label = timeChipAlpha(Qt::white, 0.54);
    }
    return look;
}

void TimeChip::restyle()
{
    const Look look = lookFor(accent_, highlighted_);
    QFont lf = label_->font();
    lf.setPointSizeF(compact_ ? 8 : 9);
    lf.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    label_->setFont(lf);
    QFont vf = value_->font();
    vf.setPointSizeF(compact_ ? 11 : 12);
    vf.setWeight(highlighted_ ? QFont::ExtraBold : QFont::Bold);
    value_->setFont(vf);
    // The alpha has to travel with the colour, hence the eight-digit form: white at 0.54 becomes
    // #8affffff. A plain six-digit name would make the caption opaque.
    label_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(look.label.name(QColor::HexArgb)));
    value_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(look.value.name(QColor::HexArgb)));
    const int h = compact_ ? 8 : 10;
    const int v = compact_ ? 4 : 5;
    // These margins are the pill's padding. They count in the label's size hint, so a compact chip
    // shrinks with them.
    value_->setContentsMargins(h, v, h, v);
    update();
}

void TimeChip::paintEvent(QPaintEvent*)
{
    const Look look = lookFor(accent_, highlighted_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The label's geometry is already in this widget's coordinates. Half a pixel off each side
    // centres the 1-pixel pen on whole pixels; a 24-pixel label gives a pill 23 high with radius
    // 11.5.
    const QRectF pill = QRectF(value_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(look.border, 1));
    p.setBrush(look.fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}
