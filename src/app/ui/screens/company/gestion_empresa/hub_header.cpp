/*
 * Draws the hub's header: a gradient behind the back arrow, the title, the company name and three
 * counter chips. applyColors() works out the gradient, the corner radius and the text colour and
 * stores what paintEvent() later reads, so it has to run before the first paint and again whenever
 * the skin, company colour or window width class changes. The texts arrive separately through
 * setNombre(), setCounters() and retranslate().
 */
#include "screens/company/gestion_empresa/hub_header.h"

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/state_chip.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor hubBlend(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

}  // namespace

// Only the company name has its text from the start; the title waits for retranslate() and the
// chips for setCounters().
HubHeader::HubHeader(const QString& empresaNombre, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hubHeader"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 12, 16, 12);
    layout_->setSpacing(8);
    auto* top = new QHBoxLayout();
    back_ = new AppIconButton(AppIcon::arrowBack, QString(), this);
    top->addWidget(back_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("hubTitle"));
    subtitle_ = new QLabel(empresaNombre, this);
    subtitle_->setObjectName(QStringLiteral("hubSubtitle"));
    // The company name is stored data; both stay on one line.
    subtitle_->setTextFormat(Qt::PlainText);
    title_->setTextFormat(Qt::PlainText);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    top->addLayout(titles, 1);
    layout_->addLayout(top);
    auto* chips = new FlowLayout(nullptr, 8);
    chipTrabajadores_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    chipCategorias_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    chipAdmins_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    chipTrabajadores_->setObjectName(QStringLiteral("chipTrabajadores"));
    chipCategorias_->setObjectName(QStringLiteral("chipCategorias"));
    chipAdmins_->setObjectName(QStringLiteral("chipAdmins"));
    chips->addWidget(chipTrabajadores_);
    chips->addWidget(chipCategorias_);
    chips->addWidget(chipAdmins_);
    layout_->addLayout(chips);
}

QColor HubHeader::brand()
{
    return QColor::fromRgba(0xFF6D39D9);
}

void HubHeader::setNombre(const QString& nombre)
{
    subtitle_->setText(nombre);
}

// The labels are translated here and not in retranslate(), so a language change needs this call as
// well. The number is filled in first and holds no percent sign, so the second arg() can only hit
// %2.
void HubHeader::setCounters(qint64 trabajadores, qint64 categorias, qint64 admins, const QString& lang)
{
    chipTrabajadores_->setText(QStringLiteral("%1 %2").arg(trabajadores).arg(AppTexts::trabajadores(lang)));
    chipCategorias_->setText(QStringLiteral("%1 %2").arg(categorias).arg(AppTexts::categorias(lang)));
    chipAdmins_->setText(QStringLiteral("%1 %2").arg(admins).arg(AppTexts::admins(lang)));
}

void HubHeader::retranslate(const QString& lang)
{
    title_->setText(AppTexts::gestionEmpresaTitulo(lang));
    back_->setLabel(AppTexts::volver(lang));
}

QColor HubHeader::applyColors(AppSkin skin, bool dark, const QColor& companyColor, const AppSkinPalette& pal, bool wide)
{
    QColor text = Qt::white;
    if (skin == AppSkin::monochrome) {
        start_ = dark ? QColor::fromRgba(0xFF050505) : Qt::white;
        end_ = dark ? QColor::fromRgba(0xFF141414) : QColor::fromRgba(0xFFF5F5F5);
        text = dark ? Qt::white : QColor::fromRgba(0xFF111111);
    } else if (skin == AppSkin::titanium) {
        float h, s, l;
        companyColor.getHslF(&h, &s, &l);
        // Tones the company colour down while keeping its hue. A saturation of 0.9 becomes 0.504
        // and is capped at 0.48; a lightness of 0.2 becomes 0.156 and is raised to 0.24, so very
        // dark or very vivid colours stay within a usable range.
        const QColor muted =
            QColor::fromHslF(h, std::clamp(s * 0.56f, 0.18f, 0.48f), std::clamp(l * 0.78f, 0.24f, 0.5f));
        start_ = hubBlend(muted, QColor::fromRgba(0xFF55626E), 0.38);
        end_ = hubBlend(pal.gradientEnd, QColor::fromRgba(0xFF1A232B), 0.42);
    } else {
        // The company colour shapes only the start of the gradient, with 8% of the fixed tone
        // mixed in; the end is the same for all companies.
        start_ = hubBlend(companyColor, QColor::fromRgba(0xFF8F63EB), 0.08);
        end_ = hubBlend(brand(), QColor::fromRgba(0xFF5225B3), 0.42);
    }
    radius_ = wide ? 24 : 0;
    // The gradient is painted, not styled, so new colours show only after a repaint is requested.
    update();
    title_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:20px;font-weight:800;}").arg(text.name()));
    // The subtitle uses the text colour at alpha 210 of 255, about 82%. HexArgb is needed because
    // the default name() drops the alpha.
    subtitle_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-size:14px;}")
                                 .arg(QColor(text.red(), text.green(), text.blue(), 210).name(QColor::HexArgb)));
    back_->setColor(text);
    title_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    subtitle_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    for (StateChip* chip : {chipTrabajadores_, chipCategorias_, chipAdmins_}) {
        chip->setColor(skin == AppSkin::monochrome ? text : QColor(Qt::white));
        // The chips get the midpoint of the gradient as one flat backdrop colour, an approximation
        // of what lies behind them.
        chip->setBackdrop(hubBlend(start_, end_, 0.5));
    }
    // The shadow on wide windows, where the header floats as a card.
    if (wide) {
        // An effect from an earlier call is reused, so repeated theme changes only update its
        // values.
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(shadow);
        }
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(pal.shadow);
    } else if (graphicsEffect()) {
        // Qt deletes the installed effect here, so no pointer to it may be kept between calls.
        setGraphicsEffect(nullptr);
    }
    return text;
}

void HubHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, start_);
    g.setColorAt(1, end_);
    QPainterPath path;
    // A radius of 0 fills the plain rectangle of narrow windows; with 24 the corners outside the
    // path are left unpainted.
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, g);
}
