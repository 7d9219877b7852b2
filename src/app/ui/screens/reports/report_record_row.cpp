/*
 * Builds the card of one record from values looked up by key. The stored state is parsed once in
 * build and decides the card's fill and the state chip's colour, icon and label, while horasDeFila
 * parses it again to decide whether the hours count. The zone badge depends on two separate
 * fields. Some fills are translucent, so build works out the colour they give over the page and
 * passes it to the chips as their backdrop.
 */
#include "screens/reports/report_record_row.h"

#include "models/registro_model.h"
#include "screens/reports/report_summary_widgets.h"
#include "texts/app_texts.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/chip_button.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kRowBlue(0x3B82F6);
const QColor kRowGreen(0x22C55E);
const QColor kRowAmber(0xF59E0B);
const QColor kRowRed(0xEF4444);

}  // namespace

namespace ReportRecordRowCard {

// Compares exact names, so an empty string or another letter case also ends as pending.
QString estadoLabel(const QString& estado, const QString& lang)
{
    if (estado == QLatin1String("aprobado"))
        return AppTexts::estadoAprobado(lang);
    if (estado == QLatin1String("rechazado"))
        return AppTexts::estadoRechazado(lang);
    if (estado == QLatin1String("editado"))
        return AppTexts::estadoEditado(lang);
    return AppTexts::estadoPendiente(lang);
}

QString horasDeFila(const ReportRecordRow& row, const QString& lang)
{
    // The state is tested before the hours are read, so a record left out of the totals shows "0h"
    // even when it has hours stored. One that counts, with 7.5, is formatted as 7 hours 30
    // minutes.
    if (!RegistroModel::cuentaEnResumenEstado(registroEstadoFromStored(row.value(QStringLiteral("estado")))))
        return QStringLiteral("0h");
    return ReportSummary::horasConMinutos(row.value(QStringLiteral("horasTrabajadas")).toDouble(), lang);
}

QWidget* build(const ReportRecordRow& row, const QString& lang, const AppSkinPalette& pal, QWidget* parent,
               QObject* context, const std::function<void(const ReportRecordRow&)>& abrirMapa)
{
    const RegistroEstado estado = registroEstadoFromStored(row.value(QStringLiteral("estado")));
    auto* card = new AppCard(parent);
    card->setObjectName(QStringLiteral("registroRow"));
    card->setPadding(12);
    // These starting values are the approved look. An edited record keeps the fill and changes
    // only the chip.
    QColor fill = pal.surfaceElevated;
    QColor chipColor = kRowGreen;
    AppIcon chipIcon = AppIcon::check;
    switch (estado) {
    case RegistroEstado::rechazado:
        // Alpha 13 of 255 is about 5 percent, a faint tint that lets the page show through.
        fill = QColor(239, 68, 68, 13);
        chipColor = kRowRed;
        chipIcon = AppIcon::closeCircle;
        break;
    case RegistroEstado::pendiente:
        fill = QColor(245, 158, 11, 13);
        chipColor = kRowAmber;
        chipIcon = AppIcon::clock;
        break;
    case RegistroEstado::editado:
        chipColor = kRowBlue;
        chipIcon = AppIcon::edit;
        break;
    case RegistroEstado::aprobado:
        break;
    }
    card->setFill(fill);
    auto* h = new QHBoxLayout;
    h->setSpacing(12);
    card->contentLayout()->addLayout(h);

    // A missing field converts to 0 and so counts as not outside the zone.
    const bool fuera = row.value(QStringLiteral("fueraDeZona")).toInt() == 1;
    // A record without a position was never shown to be inside the zone.
    const bool sinUbicacion = !fuera && row.value(QStringLiteral("sinUbicacion")).toInt() == 1;
    auto* badge = new QLabel(card);
    // Being outside wins over having no position. The same three-way choice is repeated for the
    // name, icon, colour and tooltip, so a new case has to be added to each of them.
    badge->setObjectName(fuera          ? QStringLiteral("badgeFueraZona")
                         : sinUbicacion ? QStringLiteral("badgeSinUbicacion")
                                        : QStringLiteral("badgeEnZona"));
    // The 18px radius in the style is half of this side, which makes the badge a circle.
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(fuera          ? AppIcon::pinOff
                                      : sinUbicacion ? AppIcon::pin
                                                     : AppIcon::check,
                                      18, Qt::white));
    const QColor badgeColor = fuera ? kRowRed : sinUbicacion ? kRowAmber : kRowGreen;
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(badgeColor.name()));
    badge->setToolTip(fuera ? AppTexts::fueraDeZona(lang) : sinUbicacion ? AppTexts::sinUbicacion(lang) : QString());
    // An in-zone badge has an empty tooltip, so its accessible name is empty too.
    badge->setAccessibleName(badge->toolTip());
    h->addWidget(badge, 0, Qt::AlignTop);

    // Trims only for the test: text with content is returned unchanged, and an empty or blank
    // value becomes "--".
    const auto orDash = [](const QString& t) { return t.trimmed().isEmpty() ? QStringLiteral("--") : t; };
    auto* left = new QVBoxLayout;
    auto* date = new QLabel(orDash(row.value(QStringLiteral("fecha")).toString()), card);
    // Without this QLabel guesses the format, and stored text that looks like markup would be
    // rendered instead of shown.
    date->setTextFormat(Qt::PlainText);
    date->setObjectName(QStringLiteral("rowFecha"));
    date->setStyleSheet(QStringLiteral("font-weight: 700;"));
    // Isolated left to right: in Arabic the arrow still leads from entry to exit.
    auto* times =
        new QLabel(QChar(0x2066) + orDash(row.value(QStringLiteral("horaEntrada")).toString()) + QStringLiteral(" → ")
                       + orDash(row.value(QStringLiteral("horaSalida")).toString()) + QChar(0x2069),
                   card);
    times->setTextFormat(Qt::PlainText);
    times->setObjectName(QStringLiteral("rowHoras"));
    // Leading, not left, so both labels move to the right edge in a right to left layout.
    date->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    times->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    left->addWidget(date);
    left->addWidget(times);
    left->addStretch(1);
    h->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* hrs = new QLabel(horasDeFila(row, lang), card);
    hrs->setTextFormat(Qt::PlainText);
    hrs->setObjectName(QStringLiteral("rowTotal"));
    hrs->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    right->addWidget(hrs, 0, Qt::AlignTrailing);
    // The label goes through the parsed state rather than the stored text, so it derives from the
    // same value as the colour and icon chosen in the switch.
    auto* chip = new StateChip(estadoLabel(registroEstadoName(estado), lang), StateChip::Tone::neutral, card);
    chip->setObjectName(QStringLiteral("rowEstado"));
    chip->setColor(chipColor);
    chip->setIcon(chipIcon);
    // The chip's text reads on the row as drawn: a faint tint over the page.
    const QColor tint(fill.red(), fill.green(), fill.blue());
    // The fill's alpha becomes the weight of the blend, which is why tint is rebuilt without it.
    // For a rejected row the weight is 13 / 255, about 0.05, so the result is mostly page
    // background. An opaque fill hides the page and is used as it is.
    const QColor asDrawn = fill.alpha() == 255 ? fill : AppSkinTheme::lerp(pal.background, tint, fill.alphaF());
    chip->setBackdrop(asDrawn);
    right->addWidget(chip, 0, Qt::AlignTrailing);
    // An empty function converts to false, and the row then has no map chip.
    if (abrirMapa) {
        auto* map = new ChipButton(AppIcon::map, kRowBlue, AppTexts::verMapa(lang), card);
        map->setObjectName(QStringLiteral("rowMapa"));
        map->setBackdrop(asDrawn);
        // The lambda copies the callback and the row, because the references passed to build may
        // be gone by the time of a click.
        QObject::connect(map, &QPushButton::clicked, context, [abrirMapa, row] { abrirMapa(row); });
        right->addWidget(map, 0, Qt::AlignTrailing);
    }
    h->addLayout(right);
    return card;
}

}  // namespace ReportRecordRowCard
