#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class QTimer;

// The picker's saves: the pause that lets typing end before a value is
// saved, the saves on their way, and whether the zone on screen is the
// stored one. Saves may land out of order; the latest one issued decides.
class ZonaGuardado : public QObject {
    Q_OBJECT

public:
    // `idioma` answers the language a refusal is worded in when it comes.
    ZonaGuardado(const QString& empresaId, std::function<QString()> idioma, int pausaMs, QObject* parent);

    // Runs out when typing has paused; the picker saves then.
    QTimer* pausa() const
    {
        return pausa_;
    }
    bool sinGuardar() const
    {
        return sinGuardar_;
    }
    int enCurso() const
    {
        return enCurso_;
    }

    // Saves the zone as typed, or marks it unsaved when saving is off or a
    // value is no number or out of range. Answers the failure to show when
    // this is the latest save issued and the store refused it, else empty.
    QCoro::Task<QString> guardar(bool activo, QString nombre, QString latitud, QString longitud, QString radio);

    // How the picker saves the zone on screen at once.
    void setGuardarAhora(std::function<QCoro::Task<>()> guardarAhora)
    {
        guardarAhora_ = std::move(guardarAhora);
    }
    // The value waiting for its pause is saved now, and every save on its
    // way has landed.
    QCoro::Task<> asentar();

signals:
    void sinGuardarCambiado(bool sinGuardar);

private:
    void marcarSinGuardar();

    QString empresaId_;
    std::function<QString()> idioma_;
    std::function<QCoro::Task<>()> guardarAhora_;
    QTimer* pausa_ = nullptr;
    bool sinGuardar_ = false;
    int enCurso_ = 0;
    quint64 ultimo_ = 0;
};
