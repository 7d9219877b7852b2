#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A work category of a company, `empresas/{id}/categorias/{docId}` (or the
// top-level "categorias" without a company). Two pairs of twin keys are kept
// equal because older readers use one and newer readers the other:
// "isActive"/"activo" and "sortOrder"/"orden" (steps of 1000).
struct CategoriaEmpresa {
    QString id;
    QVariantMap data;

    static inline const QString kDefaultColorHex = QStringLiteral("#7C3AED");
    // The colour of a new category and of an unreadable "color_hex".
    static constexpr quint32 kFallbackColor = 0xFF6D39D9;
    static constexpr int kOrderStep = 1000;

    // The editor's fifteen preset colours, in the order they are offered.
    static const QStringList& presets();

    // "empresas/{id}/categorias" for a non-empty id, else "categorias".
    static QString categoriasPath(const std::optional<QString>& empresaId);

    // "isActive" when present, else "activo", else true.
    static bool isActive(const QVariantMap& data);
    // "sortOrder" (truncated toward zero), else "orden", else position × 1000.
    static qint64 sortOrderFor(const QVariantMap& data, int position);
    // Ascending order value, then the lower-cased name by character codes.
    // Positions are the indexes in `delivered`.
    static QList<CategoriaEmpresa> sorted(const QList<CategoriaEmpresa>& delivered);

    // ARGB of a stored colour text ("#RRGGBB" or "#AARRGGBB"); kFallbackColor
    // when it does not parse.
    static quint32 colorFromHex(const QString& text);
    // "#RRGGBB", upper case; the alpha byte is not stored.
    static QString toHex(quint32 argb);
    // The colour a card shows: kDefaultColorHex when the key is missing.
    static quint32 colorOf(const QVariantMap& data);

    // Per document, the keys whose stored value disagrees with the computed
    // activity and order, with the values to write; documents that agree are
    // left out, so a consistent list gives nothing.
    static QList<QPair<QString, QVariantMap>> metadataRepairs(const QList<CategoriaEmpresa>& delivered);

    QString nombre() const { return data.value(QStringLiteral("nombre")).toString(); }
};
