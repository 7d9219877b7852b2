/*
 * Shows the company colour in two widgets: a card that acts as one large button, and a strip
 * painted with a gradient. ColorCard takes a colour through setColor(), which updates swatch and
 * hex text together, and passes clicks on as tapped() without changing the colour itself.
 * GradientStrip works out its two end colours in setLook() and keeps them for paintEvent(), so
 * setLook() has to come before the first paint.
 */
#include "screens/company/editar_empresa/color_card.h"

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "models/empresa_model.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using empresa_form::css;
using empresa_form::editLabel;

namespace {

// A round swatch of the company colour.
class ColorDot : public QWidget {
public:
    explicit ColorDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(52, 52);
    }
    // Assigning it does not repaint; the caller must follow with update(), as
    // ColorCard::setColor() does.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The inset of 2 on each side leaves a 48 pixel circle in the 52 pixel widget, so its
        // smoothed edge is not cut off.
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

}  // namespace

ColorCard::ColorCard(QWidget* parent) : AppCard(parent)
{
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    auto* colorCard = new empresa_form::RowButton(this);
    button_ = colorCard;
    colorCard->setObjectName(QStringLiteral("colorCard"));
    colorCard->setFlat(true);
    colorCard->setCursor(Qt::PointingHandCursor);
    colorCard->setMinimumHeight(76);
    auto* colorRow = new QHBoxLayout(colorCard);
    colorRow->setContentsMargins(18, 12, 18, 12);
    auto* dot = new ColorDot(colorCard);
    dot_ = dot;
    colorRow->addWidget(dot);
    auto* colorTexts = new QVBoxLayout();
    title_ = editLabel(colorCard);
    hex_ = editLabel(colorCard, QStringLiteral("colorHex"));
    colorTexts->addWidget(title_);
    colorTexts->addWidget(hex_);
    colorRow->addLayout(colorTexts, 1);
    colorRow->addWidget(new AppIconView(AppIcon::chevronRight, 18, Qt::gray, colorCard));
    // The labels, swatch and arrow let mouse events through, so a click on them reaches the button
    // beneath. The loop must stay after the last child is created, since it covers only those that
    // exist by then.
    for (QWidget* w : colorCard->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(colorCard, &QPushButton::clicked, this, &ColorCard::tapped);
    // Replaces the padding set above: the row has its own margins, so the button can fill the card
    // to its edges.
    setPadding(0);
    contentLayout()->addWidget(colorCard);
}

void ColorCard::setColor(const QColor& color)
{
    // The cast holds because the constructor stores a ColorDot in dot_; the header knows it only
    // as a QWidget.
    static_cast<ColorDot*>(dot_)->color = color;
    dot_->update();
    hex_->setText(EmpresaModel::colorToHex(color.rgba()));
}

void ColorCard::retranslate(const QString& lang)
{
    title_->setText(AppTexts::colorSeleccionado(lang));
}

void ColorCard::applyTheme(const QColor& text, const QColor& muted)
{
    hex_->setStyleSheet(css(muted, 13, 400));
    title_->setStyleSheet(css(text, 15, 700));
}

GradientStrip::GradientStrip(QWidget* parent) : QLabel(parent)
{
    setFixedHeight(52);
    setAlignment(Qt::AlignCenter);
}

// Monochrome uses one fixed dark colour at both ends, and titanium takes the palette's own
// gradient; both ignore the company colour. Other skins start from the company colour moved 18%
// towards the accent and end on the accent: a channel of 0.2 with an accent of 0.7 starts at 0.29.
void GradientStrip::setLook(const QColor& company, const AppSkinPalette& pal, AppSkin skin)
{
    if (skin == AppSkin::monochrome) {
        start_ = end_ = QColor::fromRgba(0xFF111111);
    } else if (skin == AppSkin::titanium) {
        start_ = pal.gradientStart;
        end_ = pal.gradientEnd;
    } else {
        const QColor a = pal.accentStrong;
        start_ = QColor::fromRgbF(company.redF() + (a.redF() - company.redF()) * 0.18,
                                  company.greenF() + (a.greenF() - company.greenF()) * 0.18,
                                  company.blueF() + (a.blueF() - company.blueF()) * 0.18);
        end_ = a;
    }
    setStyleSheet(css(Qt::white, 14, 700));
}

// The painter lives in its own block so that it is finished before QLabel opens another on the
// same widget. The base call comes last to draw the text over the gradient.
void GradientStrip::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        // In a right-to-left layout the ends swap, so the gradient still begins on the side where
        // reading starts.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        g.setColorAt(0, rtl ? end_ : start_);
        g.setColorAt(1, rtl ? start_ : end_);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, g);
    }
    QLabel::paintEvent(e);
}
