/*
 * Builds the card's widgets once, without texts, and later dresses and fills them from the home's
 * state. refresh() is the main entry: it calls restyle() for the colours and then writes the
 * title, date, counter and chip values. Its order matters, as an idle session overrides a colour
 * that restyle() has just set. The chip labels come from retranslate() alone, so a change of
 * language needs both calls. setCompact() governs margins, spacing and the counter's font, which
 * refresh() leaves as they are.
 */
#include "screens/clock/home/home_session_card.h"

#include "platform/clock/clock.h"
#include "providers/appearance_scope.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "widgets/pulse_dot.h"
#include "widgets/screen_style.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
HomeSessionCard::HomeSessionCard(QWidget* parent) : AppCard(parent)
{
    setObjectName(QStringLiteral("sessionCard"));
    setRadius(24);
    QVBoxLayout* layout = contentLayout();
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    sessionDot_ = new PulseDot(ScreenStyle::kGreen, PulseDot::Style::breathing, this);
    sessionDot_->setObjectName(QStringLiteral("sessionDot"));
    sessionTitle_ = ScreenStyle::label(this, 11, true, "sessionTitle");
    sessionTitle_->setWordWrap(false);
    {
        QFont f = sessionTitle_->font();
        // An absolute spacing in pixels, which a style sheet colour set later does not disturb.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        sessionTitle_->setFont(f);
    }
    sessionDate_ = ScreenStyle::label(this, 11, false, "sessionDate");
    sessionDate_->setWordWrap(false);
    header->addWidget(sessionDot_, 0, Qt::AlignVCenter);
    header->addWidget(sessionTitle_);
    header->addStretch(1);
    header->addWidget(sessionDate_);
    layout->addLayout(header);
    counter_ = ScreenStyle::label(this, 52, true, "counter");
    counter_->setAlignment(Qt::AlignCenter);
    counter_->setWordWrap(false);
    // The counter's width hint is ignored, so its large digits do not set a minimum width for the
    // card.
    counter_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(counter_);
    // The running record went without a position: it waits for approval.
    sinUbicacion_ = new StateChip(QString(), StateChip::Tone::warning, this);
    sinUbicacion_->setObjectName(QStringLiteral("sinUbicacionChip"));
    // Hidden until refresh() finds a running record that carries the mark.
    sinUbicacion_->hide();
    layout->addWidget(sinUbicacion_, 0, Qt::AlignHCenter);
    chipsPanel_ = new QWidget(this);
    chipsPanel_->setObjectName(QStringLiteral("chipsPanel"));
    chipsPanel_->setAttribute(Qt::WA_StyledBackground, true);
    auto* chipsRow = new QHBoxLayout(chipsPanel_);
    chipsRow->setContentsMargins(8, 8, 8, 8);
    chipsRow->setSpacing(6);
    // In chip order: entry, exit, billed today. The violet is only a start, since restyle()
    // replaces the third accent with the company's.
    const QColor chipAccents[3] = {ScreenStyle::kGreen, ScreenStyle::kRed, ScreenStyle::kViolet};
    for (int i = 0; i < 3; ++i) {
        // A divider goes before each chip but the first, so three chips get two dividers.
        if (i > 0) {
            auto* divider = new QWidget(chipsPanel_);
            divider->setObjectName(QStringLiteral("chipDivider"));
            divider->setFixedSize(1, 24);
            divider->setAttribute(Qt::WA_StyledBackground, true);
            chipsRow->addWidget(divider, 0, Qt::AlignVCenter);
        }
        chips_[i] = new TimeChip(QString(), QString(), chipAccents[i], false, i == 0, chipsPanel_);
        chips_[i]->setObjectName(QStringLiteral("chip%1").arg(i));
        chipsRow->addWidget(chips_[i], 1);
    }
    // The fixed height keeps the panel from taking spare vertical room in the card.
    chipsPanel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(chipsPanel_);
}

// Sets full values, not differences, so it can be called repeatedly and in either direction. The
// counter's font is built anew from the system's fixed-width one and replaces the font the
// constructor gave it.
void HomeSessionCard::setCompact(bool compact)
{
    QVBoxLayout* layout = contentLayout();
    if (compact)
        layout->setContentsMargins(18, 16, 18, 18);
    else
        layout->setContentsMargins(22, 18, 22, 20);
    layout->setSpacing(compact ? 10 : 12);
    for (TimeChip* c : chips_)
        c->setCompact(compact);
    // Digits that do not shift as they change.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(compact ? 38 : 52);
    f.setWeight(QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, compact ? -1.6 : -2);
    counter_->setFont(f);
}

void HomeSessionCard::retranslate(const QString& lang)
{
    chips_[0]->setLabel(AppTexts::entrada(lang));
    chips_[1]->setLabel(AppTexts::salida2(lang));
    // Billed hours (half-hour steps), as the report's "Horas facturadas":
    // the labels say so, beside a report that also shows the real ones.
    chips_[2]->setLabel(AppTexts::facturadoHoy(lang));
}

// Chooses one foreground colour and derives the texts, the panel and the dividers from it by
// transparency. Only the light monochrome card is pale enough to need a dark foreground; the
// others use white.
void HomeSessionCard::restyle(const AppSkinPalette& p, AppSkin skin, bool dark, const QColor& brand)
{
    QColor fg = Qt::white;
    // What the card's middle is drawn in: the chips there read on it.
    QColor middle;
    if (skin == AppSkin::monochrome) {
        // An empty gradient clears one left by another skin, and the flat fill below takes its
        // place.
        setGradient({});
        middle = dark ? QColor::fromRgba(0xFF0B0B0B) : QColor(Qt::white);
        setFill(middle);
        if (!dark)
            fg = QColor::fromRgba(0xFF111111);
    } else {
        const QList<QColor> gradient = AppSkinTheme::premiumBrandGradient(brand, dark, p, skin);
        setGradient(gradient);
        // The chip needs a single colour as its backdrop, so the halfway blend of the first and
        // last stops stands for the gradient; without stops the palette's surface is used.
        middle = gradient.isEmpty() ? p.surface : AppSkinTheme::lerp(gradient.first(), gradient.last(), 0.5);
    }
    setBorder(p.border);
    const QString style = QStringLiteral("color:%1;background:transparent;");
    sessionTitle_->setStyleSheet(style.arg(ScreenStyle::css(fg)));
    counter_->setStyleSheet(style.arg(ScreenStyle::css(fg)));
    sessionDate_->setStyleSheet(style.arg(ScreenStyle::css(ScreenStyle::withAlpha(fg, 0.7))));
    // The panel is the foreground at 8 % and its border at 14 %. The second argument serves twice,
    // so the dividers match the border.
    chipsPanel_->setStyleSheet(QStringLiteral("QWidget#chipsPanel{background:%1;border:1px solid %2;border-radius:14px;}"
                                              "QWidget#chipDivider{background:%2;}")
                                   .arg(ScreenStyle::css(ScreenStyle::withAlpha(fg, 0.08)), ScreenStyle::css(ScreenStyle::withAlpha(fg, 0.14))));
    chips_[2]->setAccent(AppSkinTheme::premiumBrandAccent(brand, p, skin));
    // Amber that reads on the card: light on the gradient and dark fills,
    // deep on the white monochrome card.
    sinUbicacion_->setColor(fg == Qt::white ? QColor::fromRgba(0xFFFCD34D) : QColor::fromRgba(0xFFB45309));
    sinUbicacion_->setBackdrop(middle);
}

// Reads everything afresh from the state and keeps nothing between calls, so it may run on every
// tick or change.
void HomeSessionCard::refresh(const HomeScreenState& s, const QString& lang, const AppSkinPalette& p, AppSkin skin,
                              bool dark, const QColor& brand)
{
    restyle(p, skin, dark, brand);
    const bool activa = s.registroActivo().has_value();
    sessionTitle_->setText(activa ? AppTexts::sesionActiva(lang) : AppTexts::sinSesion(lang));
    {
        // Running is green and idle a faint white. The monochrome skin has no green: there the
        // same black or white is used for both, and idle drops to 32 % opacity.
        QColor dot = activa ? ScreenStyle::kGreen : ScreenStyle::withAlpha(Qt::white, 0.38);
        if (skin == AppSkin::monochrome) {
            dot = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111111);
            if (!activa)
                dot.setAlphaF(0.32f);
        }
        sessionDot_->setColor(dot);
        sessionDot_->setActive(activa);
        // Must follow restyle(), which sets the title at full strength on each refresh. Dimming it
        // here only when idle lets it come back by itself once a session starts.
        if (!activa) {
            const QColor fg = skin == AppSkin::monochrome && !dark ? QColor::fromRgba(0xFF111111) : QColor(Qt::white);
            sessionTitle_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(ScreenStyle::css(ScreenStyle::withAlpha(fg, 0.7))));
        }
    }
    // Read once, so the date in the header and the day compared in hora() agree even when midnight
    // passes during a refresh.
    const QDateTime ahora = platform::Clock::current().nowLocal();
    sessionDate_->setText(AppearanceScope::localeFor(lang).toString(ahora.date(), QStringLiteral("ddd d MMM")));
    counter_->setText(s.tiempoTranscurrido());
    const auto hora = [&](const std::optional<QDateTime>& t) {
        if (!t)
            return QStringLiteral("--:--");
        // Moved to the clock's time zone before the dates are compared, since the day of an
        // instant depends on the zone. On 12 May an exit at 23:50 the day before reads "11/05
        // 23:50", one at 08:05 today reads "08:05", and no time at all reads "--:--".
        const QDateTime local = t->toTimeZone(platform::Clock::current().timeZone());
        // An exit on another day (an overnight shift) says which day.
        if (local.date() != ahora.date())
            return local.toString(QStringLiteral("dd/MM HH:mm"));
        return local.toString(QStringLiteral("HH:mm"));
    };
    // The entry shows only while a record runs, whatever start the state still holds; the last
    // exit shows in both cases.
    chips_[0]->setValue(hora(activa ? s.horaInicio() : std::nullopt));
    chips_[1]->setValue(hora(s.ultimaSalida()));
    // One decimal is enough for half-hour steps: 7.5 reads "7.5" and 8 reads "8.0", with the
    // hour's abbreviation after it.
    chips_[2]->setValue(QString::number(s.horasHoy(), 'f', 1) + AppTexts::horaAbreviada(lang));
    sinUbicacion_->setText(AppTexts::sinUbicacion(lang));
    // The test of activa comes first because the record may be dereferenced only when there is
    // one.
    sinUbicacion_->setVisible(activa && s.registroActivo()->sinUbicacion);
}
