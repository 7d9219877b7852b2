#pragma once

#include "platform/export.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class PreferencesStore;
}

// The interface language: a two-letter code every screen hands to the text
// catalogue. Stored under "idioma".
class LanguageProvider : public QObject {
    Q_OBJECT

public:
    // `store` is for tests; without one the registered preferences are used,
    // looked up at each read or write since they are registered after this
    // object is made.
    explicit LanguageProvider(QObject* parent = nullptr, platform::PreferencesStore* store = nullptr);

    static const QStringList& supportedCodes();
    // The preference key, for what reads it before any provider exists (the
    // refusal to start twice on one data folder).
    static constexpr const char* kPreferenceKey = "idioma";
    // A stored value as cargarIdioma applies it: an exact supported code,
    // anything else Spanish.
    KALVENTO_EXPORT static QString codeOrDefault(const std::optional<QString>& stored);
    static QString getNombreIdioma(const QString& code);
    static QString getBanderaIdioma(const QString& code);

    QString locale() const { return locale_; }
    QString languageCode() const { return locale_; }

    // Restores the stored language; anything but an exact supported code
    // gives Spanish.
    QCoro::Task<> cargarIdioma();
    // Stores and applies `code`; the language changes only once stored.
    QCoro::Task<> cambiarIdioma(QString code);

signals:
    void changed();

private:
    platform::PreferencesStore& store() const;

    platform::PreferencesStore* store_ = nullptr;
    QString locale_ = QStringLiteral("es");
};
