#pragma once

#include <qcoro/qcorotask.h>

#include "screens/company/worker_cleanup_sheet.h"
#include "utils/identity_types.h"
#include "widgets/app_icons.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

// The company settings' cleanup rows: one worker's records, internal
// records, a period, all records, and deleting the company. Each cleanup
// counts first and asks for confirmation (the company-wide ones, and a
// worker's "all", by typing the name); deletion asks once and then closes
// the screen holding the panel. Rows show only to whom the services would
// allow them (owners of the company).
class RecordCleanupPanel : public QWidget {
    Q_OBJECT

public:
    RecordCleanupPanel(CompanyId empresa, QString empresaNombre, QWidget* parent = nullptr);

    // The name to type in the company-wide confirmations (the stored one).
    void setEmpresaNombre(const QString& nombre)
    {
        empresaNombre_ = nombre;
    }
    // Tints the worker sheet's chips and icons.
    void setColorEmpresa(const QColor& color)
    {
        color_ = color;
    }

    QCoro::Task<> _borrarRegistrosTrabajador();
    // The scope as the confirmation names it.
    static QString _workerCleanupScopeLabel(const WorkerCleanupSelection& selection, const QString& lang);
    QCoro::Task<> _limpiarRegistrosInternosEmpresa();
    QCoro::Task<> _limpiarRegistrosPorPeriodo();
    QCoro::Task<> _reiniciarRegistrosEmpresa();
    QCoro::Task<> _eliminarEmpresa();
    bool rowsShown() const;
    // Whether the rows already follow the person's rights (they load after
    // the panel is made).
    bool rightsLoaded() const
    {
        return rightsLoaded_;
    }

signals:
    // The company is gone (warnings, if any, were already shown).
    void empresaEliminada();
    // One worker's records were deleted (the screen reloads its company).
    void registrosTrabajadorEliminados();

private:
    QCoro::Task<> loadRights();
    QPushButton* addRow(AppIcon icon, QString (*title)(const QString&), QString (*description)(const QString&),
                        const QColor& tint);
    void restyle();
    QCoro::Task<bool> confirmTyped(QString title, QString question, int registros, int ubicaciones, bool red);
    void snack(const QString& text, bool error);

    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    QList<QPushButton*> rows_;
    // A row's parts and the words it shows.
    struct Row {
        QPushButton* button;
        QLabel* title;
        QLabel* description;
        QString (*titleText)(const QString&);
        QString (*descriptionText)(const QString&);
        QColor tint;
    };
    QList<Row> rowParts_;
    QPushButton* deleteRow_ = nullptr;
    QList<QWidget*> dividers_;
    QColor color_ = QColor::fromRgba(0xFF6D39D9);
    bool rightsLoaded_ = false;
};
