#pragma once

#include "models/empresa_model.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QColor;
class QVBoxLayout;
struct AppSkinPalette;

// The box under the search: a hint before anything is typed, a ring while
// suggestions load, the companies found as rows (name, code, a chevron or a
// ring while one opens), a message when none matched or the search failed.
class WorkerCompanySearchResults : public QWidget {
    Q_OBJECT

public:
    // What the search has come to.
    struct State {
        QString query;
        bool busy = false;
        bool loading = false;
        bool showing = false;
        QList<EmpresaModel> suggestions;
        std::optional<QString> error;
        std::optional<QString> openingId;
    };

    explicit WorkerCompanySearchResults(QWidget* parent = nullptr);

    const QList<QWidget*>& rows() const
    {
        return rows_;
    }

    // Lays the box out afresh for `state`; a change of content fades.
    void mostrar(const State& state, const AppSkinPalette& palette, const QColor& accent, const QString& lang);

signals:
    void empresaElegida(const EmpresaModel& empresa);

private:
    QVBoxLayout* layout_ = nullptr;
    QList<QWidget*> rows_;
    // What the box showed last: a change of it fades the box.
    QString look_;
};
