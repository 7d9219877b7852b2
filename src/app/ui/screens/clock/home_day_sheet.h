#pragma once

#include "models/registro_model.h"

#include <QDate>
#include <QList>
#include <QWidget>

// The records of one day of the home calendar, as a sheet: the day as its
// title, then one row per record with its entry and exit, its hours, its
// state and whether it was out of the zone or without a position; a line
// saying so when the day has none.
class HomeDaySheet : public QWidget {
    Q_OBJECT
public:
    HomeDaySheet(QDate dia, const QList<RegistroModel>& registros, QWidget* parent = nullptr);

    // The texts of each row (tests read what the worker sees).
    QStringList rowTexts(int row) const;
    int rowCount() const
    {
        return rows_.size();
    }

private:
    QList<QWidget*> rows_;
};
