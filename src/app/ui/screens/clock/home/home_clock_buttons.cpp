/*
 * Draws the start and finish buttons and turns their clicks into clock events on the shared
 * HomeScreenState. The widget keeps no clock state of its own: the click handlers ask state_ at
 * the moment of the tap, and refresh() derives the busy and enabled looks from it. refresh()
 * therefore has to be called after a change in the state for the buttons to follow.
 */
#include "screens/clock/home/home_clock_buttons.h"

#include "async/report_failures.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/screen_style.h"

#include <QHBoxLayout>

// The state is held by reference and read on later clicks, so it must outlive this widget.
HomeClockButtons::HomeClockButtons(HomeScreenState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("clockButtons"));
    auto* br = new QHBoxLayout(this);
    br->setContentsMargins(0, 6, 0, 6);
    br->setSpacing(12);
    start_ = new BrandButton(BrandButton::Style::gradient, this);
    start_->setObjectName(QStringLiteral("iniciar"));
    start_->setFixedButtonHeight(54);
    start_->setIconGlyph(AppIcon::playArrow);
    start_->setIconBadge(true);
    start_->setGradient({ScreenStyle::kGreen});
    start_->setGlow(ScreenStyle::kGreen);
    finish_ = new BrandButton(BrandButton::Style::gradient, this);
    finish_->setObjectName(QStringLiteral("finalizar"));
    finish_->setFixedButtonHeight(56);
    finish_->setIconGlyph(AppIcon::stopSquare);
    finish_->setIconBadge(true);
    finish_->setGradient({ScreenStyle::kRed});
    finish_->setGlow(ScreenStyle::kRed);
    br->addWidget(start_, 1, Qt::AlignVCenter);
    br->addWidget(finish_, 1, Qt::AlignVCenter);
    // A tap while a clock event runs, or just after one ended, does nothing:
    // the rest of a double click never starts the other event.
    connect(start_, &QAbstractButton::clicked, this, [this] {
        // The state is asked again here because the button's look dates from the last refresh(); a
        // record may have become active since then.
        if (!state_.aceptaToques() || state_.registroActivo())
            return;
        HapticService::mediumImpact();
        async::reportingFailures(state_.pulsarIniciar());
    });
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (!state_.aceptaToques())
            return;
        HapticService::heavyImpact();
        async::reportingFailures(state_.pulsarFinalizar());
    });
}

void HomeClockButtons::retranslate(const QString& lang)
{
    start_->setText(AppTexts::iniciar(lang));
    finish_->setText(AppTexts::finalizar(lang));
}

void HomeClockButtons::refresh(const QString& lang, const AppSkinPalette& p, bool dark)
{
    // The inert button: the muted fill, an outline and a grey label.
    const QColor inertLabel = dark ? ScreenStyle::kGrey : QColor::fromRgba(0xFF6B7280);
    start_->setDisabledLook(p.surfaceMuted, p.border, inertLabel);
    finish_->setDisabledLook(p.surfaceMuted, p.border, inertLabel);
    const HomeScreenState& s = state_;
    const bool activa = s.registroActivo().has_value();
    const bool enCurso = s.flujoEnCurso();
    // The button of the event under way says at once what it is doing:
    // first the position, then the write.
    const QString fase = s.fichaje() == HomeScreenState::Fichaje::ubicando ? AppTexts::obteniendoUbicacion(lang)
                                                                           : AppTexts::registrandoFichaje(lang);
    // fichajeDeSalida() sends the running event to one button, so at most one is busy: a clock-in
    // marks start, a clock-out marks finish.
    start_->setBusy(enCurso && !s.fichajeDeSalida(), fase);
    finish_->setBusy(enCurso && s.fichajeDeSalida(), fase);
    // The enabled state is set only on a button that is not busy. Start needs no active record, no
    // running event and a company; finish needs an active record and no running event. So during a
    // clock-in start is busy and finish disabled, and once clocked in only finish is live.
    if (!start_->isBusy())
        start_->setEnabled(!activa && !enCurso && s.empresaId().has_value());
    if (!finish_->isBusy())
        finish_->setEnabled(activa && !enCurso);
}
