#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

#include <QDate>

class HomeScreenState;
class LegendItem;
class MonthCalendar;
class QLabel;

// The month on the worker's home: its name and year, the grid coloured by
// each day's state beside the legend with the counts and the month's hours.
// Always the current month of the program's clock.
class HomeCalendarCard final : public AppCard {
    Q_OBJECT
public:
    explicit HomeCalendarCard(QWidget* parent);

    MonthCalendar* calendar() const
    {
        return calendar_;
    }
    QLabel* heading() const
    {
        return monthHeading_;
    }
    LegendItem* legend(int row) const
    {
        return legend_[row];
    }

    // "152h 30min", "45min": hours of the legend, to the nearest minute.
    static QString horasMin(double horas, const QString& lang);

    void retranslate(const QString& lang);
    // `accent`: today's colour.
    void refresh(const HomeScreenState& s, const QString& lang, const AppSkinPalette& p, AppSkin skin, bool dark,
                 const QColor& accent);

signals:
    void diaPulsado(const QDate& dia);

private:
    QLabel* monthHeading_ = nullptr;
    MonthCalendar* calendar_ = nullptr;
    LegendItem* legend_[5] = {};
};
