#pragma once

#include <QRgb>
#include <QString>
#include <QVariantMap>

#include <optional>

// Company summary read from `empresas/{id}`: what the company search, the
// worker profile and the visible-company list need.
class EmpresaModel {
public:
    QString id;
    QString nombre;
    std::optional<QString> colorHex;
    std::optional<QString> logoLightUrl;
    std::optional<QString> logoDarkUrl;
    bool activo = true;
    std::optional<QString> emailAdmin;
    QString codigo;

    // Also checks the kinds of the company keys it does not keep; throws
    // TypeError on a present value of the wrong kind.
    static EmpresaModel fromMap(const QString& id, const QVariantMap& data);

    // The brand colour every new company starts with.
    static constexpr QRgb kBrandColor = 0xFF6D39D9;
    // The colour the reports use for a company without one.
    static inline const QString kReportDefaultColorHex = QStringLiteral("#7C3AED");

    // "#RRGGBB" in upper case; the alpha is not stored.
    static QString colorToHex(QRgb color);
    // Every "#" removed, "FF" put before six digits, read as ARGB; nothing
    // when the text is not six or eight hexadecimal digits.
    static std::optional<QRgb> parseColorHex(const QString& text);
    // The first of "colorHex", "hexColor", "primaryColor", "brandColor",
    // "color" holding a non-blank text that reads as a colour.
    static std::optional<QRgb> firstStoredColor(const QVariantMap& data);

    // The company id / access code rule: the first three characters of the
    // trimmed name in upper case, then digits 8 to 11 of the clock value in
    // milliseconds. A "/" cannot appear in a document id and is dropped; a
    // name left empty uses "EMP".
    static QString generarCodigo(const QString& nombre, qint64 msSinceEpoch);
    // The name's part of the rule followed by the given four digits, used
    // when the clock's draw is already taken.
    static QString codigoConDigitos(const QString& nombre, int fourDigits);
};
