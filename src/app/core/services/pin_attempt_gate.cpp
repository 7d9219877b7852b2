/*
 * Keeps failure counts and lock times in one process-wide table, keyed by company and worker,
 * which is lost on exit.
 */
#include "services/pin_attempt_gate.h"

#include "platform/clock/clock.h"

#include <QHash>

#include <algorithm>

namespace {

struct Intentos {
    int fallos = 0;
    qint64 bloqueadoHastaMs = 0;
};

QHash<QString, Intentos>& tabla()
{
    static QHash<QString, Intentos> t;
    return t;
}

QString clave(const QString& empresaId, const QString& workerId)
{
    // The separator keeps "a" with "bc" apart from "ab" with "c".
    return empresaId + QChar(0x1F) + workerId;
}

qint64 ahoraMs()
{
    return platform::Clock::current().nowUtc().toMSecsSinceEpoch();
}

}  // namespace

std::optional<qint64> PinAttemptGate::bloqueoRestanteMs(const QString& empresaId, const QString& workerId)
{
    const auto it = tabla().constFind(clave(empresaId, workerId));
    if (it == tabla().cend())
        return std::nullopt;
    const qint64 restante = it->bloqueadoHastaMs - ahoraMs();
    // An expired lock keeps its failure count, so the next wrong PIN brings a longer wait.
    if (restante <= 0)
        return std::nullopt;
    return restante;
}

void PinAttemptGate::registrarResultado(const QString& empresaId, const QString& workerId, bool correcto)
{
    const QString k = clave(empresaId, workerId);
    if (correcto) {
        tabla().remove(k);
        return;
    }
    Intentos& i = tabla()[k];
    ++i.fallos;
    if (i.fallos >= kFallosPermitidos) {
        // The fifth failure gives 30 s, the sixth 60 s and the ninth 480 s; the tenth would give
        // 960 s and is cut to 900. Limiting the shift keeps the product small.
        const int exceso = std::min(i.fallos - kFallosPermitidos, 10);
        const qint64 espera = std::min(kEsperaMaximaMs, kEsperaInicialMs << exceso);
        i.bloqueadoHastaMs = ahoraMs() + espera;
    }
}

void PinAttemptGate::resetForTesting()
{
    tabla().clear();
}
