#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>

class QLabel;
class QPushButton;

// The company settings' cleanup rows: internal records, a period, all
// records, and deleting the company. Each cleanup counts first and asks for
// the company name to be typed; deletion asks once and then closes the
// screen holding the panel. Rows show only to whom the services would allow
// them (owners of the company).
class RecordCleanupPanel : public QWidget {
    Q_OBJECT

public:
    RecordCleanupPanel(QString empresaId, QString empresaNombre, QWidget* parent = nullptr);

    QCoro::Task<> _limpiarRegistrosInternosEmpresa();
    QCoro::Task<> _limpiarRegistrosPorPeriodo();
    QCoro::Task<> _reiniciarRegistrosEmpresa();
    QCoro::Task<> _eliminarEmpresa();
    bool rowsShown() const;

signals:
    // The company is gone (warnings, if any, were already shown).
    void empresaEliminada();

private:
    QCoro::Task<> loadRights();
    QPushButton* addRow(const QString& title, const QString& description, const QColor& tint);
    QCoro::Task<bool> confirmTyped(QString title, QString question, int registros, int ubicaciones, bool red);
    void snack(const QString& text, bool error);

    QString empresaId_;
    QString empresaNombre_;
    QList<QPushButton*> rows_;
    QPushButton* deleteRow_ = nullptr;
};
