#pragma once

#include <QString>

#include <optional>

// Type text of a position sample ("tipo"): "INICIO" at clock-in, "FIN" at
// clock-out; older samples say "ENTRADA" and "SALIDA".
class UbicacionTipo {
public:
    static inline const QString inicio = QStringLiteral("INICIO");
    static inline const QString fin = QStringLiteral("FIN");

    // "INICIO", "FIN" or nothing, ignoring blanks and letter case.
    static std::optional<QString> tryNormalize(const std::optional<QString>& tipo);
    // The canonical type, else the trimmed upper-case text; "" when absent.
    static QString normalize(const std::optional<QString>& tipo);
    static bool isInicio(const std::optional<QString>& tipo);
    static bool isFin(const std::optional<QString>& tipo);
    // Degrees added to both coordinates of a marker so that entry and exit
    // markers at one place stay apart on a map.
    static double visualOffset(const std::optional<QString>& tipo);
    // True for the filter "todos" (exactly), else when both normalise alike.
    static bool matchesFilter(const std::optional<QString>& tipo, const QString& filtro);
};
