#pragma once

#include <QString>

#include <optional>

// How PIN attempts of one worker of one company are limited. The worker
// login asks before every comparison and reports each outcome; a stand-in
// that keeps the count in this process until the access layer's shared
// throttling takes this place.
class PinAttemptGate {
public:
    // Consecutive failures allowed before a wait is imposed.
    static constexpr int kFallosPermitidos = 5;
    // The first wait; each further failure during a lock doubles it.
    static constexpr qint64 kEsperaInicialMs = 30'000;
    static constexpr qint64 kEsperaMaximaMs = 15 * 60'000;

    // Milliseconds left before another attempt may be compared, or nothing
    // when one may be compared now.
    static std::optional<qint64> bloqueoRestanteMs(const QString& empresaId, const QString& workerId);
    // A wrong PIN counts toward the lock; a right one clears the count.
    static void registrarResultado(const QString& empresaId, const QString& workerId, bool correcto);

    static void resetForTesting();
};
