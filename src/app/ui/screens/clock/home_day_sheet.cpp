/*
 * Builds the day sheet in one pass inside the constructor: language and colours are read from the
 * current AppearanceScope, then the title, the optional empty line, the scrolling rows and the
 * close button are laid into a SheetPanel from top to bottom. Small helpers turn a record's state
 * and raw time strings into what the labels and chips show. The row widgets are also remembered in
 * rows_, which is what rowTexts() reads back later. Nothing rebuilds the rows afterwards, so a
 * change in the records needs a new sheet.
 */
#include "screens/clock/home_day_sheet.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "screens/clock/home_screen.h"
#include "texts/app_texts.h"
#include "widgets/sheet_list.h"
#include "widgets/sheet_panel.h"
#include "widgets/state_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format keeps characters such as "<" in a text from being read as markup. The colour
// is written with its alpha (HexArgb), so a translucent colour stays translucent in the style
// sheet.
QLabel* daySheetLabel(const QString& text, int px, bool bold, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// The pending state leaves the switch and shares the final return, so a value outside the
// enumerators also reads as pending. There is no default case, which lets the compiler warn when a
// new state is added.
QString estadoTexto(RegistroEstado estado, const QString& lang)
{
    switch (estado) {
    case RegistroEstado::aprobado:
        return AppTexts::estadoAprobado(lang);
    case RegistroEstado::rechazado:
        return AppTexts::estadoRechazado(lang);
    case RegistroEstado::editado:
        return AppTexts::estadoEditado(lang);
    case RegistroEstado::pendiente:
        break;
    }
    return AppTexts::estadoPendiente(lang);
}

// Must stay in step with estadoTexto(): both fall back to pending, here with the warning tone, so
// text and colour of a chip agree.
StateChip::Tone estadoTono(RegistroEstado estado)
{
    switch (estado) {
    case RegistroEstado::aprobado:
        return StateChip::Tone::success;
    case RegistroEstado::rechazado:
        return StateChip::Tone::error;
    case RegistroEstado::editado:
        return StateChip::Tone::info;
    case RegistroEstado::pendiente:
        break;
    }
    return StateChip::Tone::warning;
}

// Cuts seconds off by position, without parsing: "08:30:00" gives "08:30", "8:30" has four
// characters and is returned as it is, and an empty string gives "--".
QString hhmm(const QString& hora)
{
    return hora.size() >= 5 ? hora.left(5) : (hora.isEmpty() ? QStringLiteral("--") : hora);
}

}  // namespace

HomeDaySheet::HomeDaySheet(QDate dia, const QList<RegistroModel>& registros, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeDaySheet"));
    const auto& scope = AppearanceScope::current();
    const bool dark = scope.isDark();
    const QString lang = scope.languageCode();
    const auto pal = scope.palette();
    const QColor text = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E);
    const QColor muted = dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(pal.surface, 20, true);
    outer->addWidget(panel);
    // The long date can start in lower case, as in Spanish "lunes, ...", so its first letter is
    // raised for use as a title. An invalid date gives an empty string, which has no first
    // character to touch.
    QString titulo = AppearanceScope::localeFor(lang).toString(dia, QLocale::LongFormat);
    if (!titulo.isEmpty())
        titulo[0] = titulo[0].toUpper();
    auto* title = daySheetLabel(titulo, 18, true, text, panel);
    title->setObjectName(QStringLiteral("daySheetTitle"));
    panel->contentLayout()->addWidget(title);

    if (registros.isEmpty()) {
        auto* none = daySheetLabel(AppTexts::sinRegistrosDia(lang), 14, false, muted, panel);
        none->setObjectName(QStringLiteral("daySheetEmpty"));
        panel->contentLayout()->addWidget(none);
    }
    // createSheetList() hands the layout for the rows back through the pointer; its parent widget
    // becomes the parent of each row.
    QVBoxLayout* rows = nullptr;
    QScrollArea* scroll = createSheetList(panel, 8, &rows);
    QWidget* list = rows->parentWidget();
    for (const RegistroModel& r : registros) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("daySheetRow"));
        row->setAttribute(Qt::WA_StyledBackground, true);
        // The selector names the row, so the border and the rounded background don't spread to the
        // labels and chips inside it.
        row->setStyleSheet(QStringLiteral("QWidget#daySheetRow{background:%1;border:1px solid %2;border-radius:12px;}")
                               .arg(pal.surfaceElevated.name(QColor::HexArgb), pal.border.name(QColor::HexArgb)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(10);
        auto* col = new QVBoxLayout();
        col->setSpacing(4);
        // A record without an exit is still open: both its exit time and its total show "--",
        // whatever horasTrabajadas holds.
        const QString salida = r.horaSalida ? hhmm(*r.horaSalida) : QStringLiteral("--");
        auto* horas = daySheetLabel(hhmm(r.horaEntrada) + QStringLiteral(" → ") + salida, 15, true, text, row);
        horas->setObjectName(QStringLiteral("daySheetTimes"));
        col->addWidget(horas);
        const QString total = r.horaSalida ? HomeScreen::formatHorasMin(r.horasTrabajadas, lang) : QStringLiteral("--");
        auto* cuenta = daySheetLabel(total, 13, false, muted, row);
        cuenta->setObjectName(QStringLiteral("daySheetHours"));
        col->addWidget(cuenta);
        h->addLayout(col, 1);
        auto* chips = new QVBoxLayout();
        chips->setSpacing(4);
        // The state chip is there for each record; the two below are independent of it and of each
        // other, so a row carries one to three chips.
        chips->addWidget(new StateChip(estadoTexto(r.estado, lang), estadoTono(r.estado), row), 0, Qt::AlignRight);
        if (r.fueraDeZona)
            chips->addWidget(new StateChip(AppTexts::fueraDeZona(lang), StateChip::Tone::error, row), 0,
                             Qt::AlignRight);
        if (r.sinUbicacion)
            chips->addWidget(new StateChip(AppTexts::sinUbicacion(lang), StateChip::Tone::warning, row), 0,
                             Qt::AlignRight);
        h->addLayout(chips);
        rows->addWidget(row);
        // Kept in the order of the records, so index n in rowTexts() is the nth record passed in.
        rows_.append(row);
    }
    // The stretch takes up the spare height, so a few rows stay together at the top.
    rows->addStretch(1);
    panel->contentLayout()->addWidget(scroll, 1);
    auto* cerrar = new QPushButton(AppTexts::cerrar(lang), panel);
    cerrar->setObjectName(QStringLiteral("daySheetClose"));
    cerrar->setFlat(true);
    connect(cerrar, &QPushButton::clicked, this, [this] { closeRoute(this); });
    panel->contentLayout()->addWidget(cerrar, 0, Qt::AlignRight);
}

// Labels come first and chips after them, not in the order seen on screen. An index outside the
// rows gives an empty list.
QStringList HomeDaySheet::rowTexts(int row) const
{
    QStringList out;
    if (row < 0 || row >= rows_.size())
        return out;
    for (const QLabel* l : rows_[row]->findChildren<QLabel*>())
        out.append(l->text());
    for (const StateChip* c : rows_[row]->findChildren<StateChip*>())
        out.append(c->text());
    return out;
}
