#pragma once

#include <QColor>
#include <QString>

class AppCard;
class QVariant;
class QWidget;

// The pieces the report screen and its PDF preview both show, so that the
// two always agree on a figure and its wording.
namespace ReportSummary {

// "8h 30min", "45min"; "0min" for nothing or less.
QString horasConMinutos(double horas, const QString& lang);
// "+12.5h sobre objetivo" / "-9.5h bajo objetivo".
QString targetChipText(double billed, int objetivo, const QString& lang);
// The notice an administrator gets about the worker's pending and rejected
// records; empty when there are none.
QString advertenciaRegistros(int pendientes, int rechazados, const QString& lang);
// The company's "colorHex" as a colour; anything unreadable gives the
// default brand colour instead of failing the load.
QColor brandColor(const QVariant& colorHex);

// The billed total on the brand fill with the target chip. `gradient` holds
// the brand gradient (its first colour fills the card); `chipBelowAlpha` is
// the red chip's opacity below the target. Children: "totalValue",
// "targetChip".
AppCard* totalCard(double billed, int objetivo, const QString& lang, const QColor& fill, double chipBelowAlpha,
                   QWidget* parent);

// A tile: label small, value bold in its colour. With `tinted`, on a faint fill
// of that colour laid over `backdrop`; otherwise on a bordered card
// (`border`). The value's colour is deepened or lightened until it reads on
// the tile (a dark company colour on the dark theme). The value label is
// named `name`.
AppCard* metricTile(const QString& label, const QString& value, const QColor& color, const QString& name, bool tinted,
                    const QColor& border, const QColor& backdrop, QWidget* parent);

}  // namespace ReportSummary
