/*
 * Builds the work-zone card once and afterwards only rewrites its texts and colours. setZona()
 * sets everything that depends on whether a zone exists, retranslate() just the title, and
 * applyTheme() just the title and subtitle colours. The card keeps neither the coordinates nor the
 * language, so a language change needs setZona() as well as retranslate(). A press on the button
 * leaves as pickRequested(), and whoever listens opens the picker.
 */
#include "screens/company/editar_empresa/zona_card.h"

#include "navigation/app_routes.h"
#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "screens/maps/mapa_selector_screen_args.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using empresa_form::css;
using empresa_form::editLabel;

ZonaCard::ZonaCard(QWidget* parent) : AppCard(parent)
{
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    setObjectName(QStringLiteral("zonaCard"));
    auto* zoneHead = new QHBoxLayout();
    zoneHead->setSpacing(12);
    badge_ = new AppIconView(AppIcon::pin, 42, Qt::gray, this);
    zoneHead->addWidget(badge_, 0, Qt::AlignTop);
    auto* zoneTexts = new QVBoxLayout();
    zoneTexts->setSpacing(4);
    // The title and its status pill on one line (the pill wraps below on
    // a narrow card), the subtitle under them.
    auto* zoneTitleRow = new FlowLayout(nullptr, 8);
    title_ = editLabel(this);
    // The title stays on one line, so on a narrow card it is the pill that moves down and not the
    // words of the title.
    title_->setWordWrap(false);
    zoneTitleRow->addWidget(title_);
    chip_ = new StateChip(QString(), StateChip::Tone::warning, this);
    chip_->setObjectName(QStringLiteral("zonaChip"));
    zoneTitleRow->addWidget(chip_);
    zoneTexts->addLayout(zoneTitleRow);
    subtitle_ = editLabel(this, QStringLiteral("zonaSubtitle"));
    zoneTexts->addWidget(subtitle_);
    zoneHead->addLayout(zoneTexts, 1);
    contentLayout()->addLayout(zoneHead);
    detail_ = editLabel(this, QStringLiteral("zonaDetail"));
    detail_->setContentsMargins(12, 10, 12, 10);
    contentLayout()->addWidget(detail_);
    button_ = new BrandButton(BrandButton::Style::gradient, this);
    button_->setObjectName(QStringLiteral("zonaButton"));
    button_->setFixedButtonHeight(48);
    button_->setIconGlyph(AppIcon::pin);
    connect(button_, &QAbstractButton::clicked, this, &ZonaCard::pickRequested);
    // Absent while the zone picker is not part of this build.
    button_->setVisible(AppRoutes::has<MapaSelectorScreenArgs>());
    contentLayout()->addWidget(button_);
    contentLayout()->addStretch(1);
}

void ZonaCard::setZona(const std::optional<double>& lat, const std::optional<double>& lng,
                       const std::optional<double>& radio, const QString& lang)
{
    // A zone needs both coordinates: a latitude alone shows as not defined, and its radius is not
    // shown either. Presence is tested, not the value, so a centre at 0, 0 counts as set.
    const bool zona = lat && lng;
    subtitle_->setText(zona ? AppTexts::zonaInfo(lang) : AppTexts::zonaNoDefinida(lang));
    chip_->setText(zona ? AppTexts::zonaDefinida(lang) : AppTexts::sinConfigurar(lang));
    chip_->setTone(zona ? StateChip::Tone::success : StateChip::Tone::warning);
    QString detail = zona ? AppTexts::zonaDefinida(lang) : AppTexts::zonaNoDefinida(lang);
    if (zona) {
        // The pair keeps its order and signs in a right-to-left line.
        const QString pair = QStringLiteral("%1, %2").arg(*lat, 0, 'f', 5).arg(*lng, 0, 'f', 5);
        // U+2066 opens a left-to-right isolate and U+2069 closes it; the two must stay paired
        // around the coordinates. A centre of 40.4168 and -3.70379 reads "40.41680, -3.70379".
        detail += QStringLiteral("\n📍 ") + AppTexts::centro(lang) + QStringLiteral(": ") + QChar(0x2066) + pair
                  + QChar(0x2069);
        // The radius is optional even with a zone set: without one the box ends after the centre
        // line. It is rounded to one decimal, so 2.54 shows as 2.5.
        if (radio)
            detail += QStringLiteral("\n📡 %1: %2 %3")
                          .arg(AppTexts::radio(lang))
                          .arg(*radio, 0, 'f', 1)
                          .arg(AppTexts::kilometrosAbreviado(lang));
    }
    detail_->setText(detail);
    // The box takes its colour from the zone's state and not from the theme, which is why
    // applyTheme() leaves it alone.
    const QColor tone = zona ? empresa_form::kGreen : empresa_form::kOrange;
    detail_->setStyleSheet(QStringLiteral("QLabel{%1color:%2;font-size:13px;}")
                               .arg(empresa_form::tintBox(tone, 12), tone.darker(130).name()));
    button_->setText(zona ? AppTexts::editarZona(lang) : AppTexts::definirZona(lang));
}

void ZonaCard::retranslate(const QString& lang)
{
    title_->setText(AppTexts::zonaTrabajo(lang));
}

void ZonaCard::applyTheme(const QColor& text, const QColor& muted)
{
    subtitle_->setStyleSheet(css(muted, 13, 400));
    title_->setStyleSheet(css(text, 15, 700));
}
