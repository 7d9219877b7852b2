/*
 * Keeps the current language code in step with the stored preference and answers lookups from one
 * fixed table. Loading passes the stored value through codeOrDefault; changing writes the
 * preference before the code in memory is replaced. Both finish with changed(), which makes
 * AppearanceScope apply the new language to the application.
 */
#include "providers/language_provider.h"

#include "platform/preferences/preferences_store.h"
#include "providers/preferences_write.h"

#include <array>

namespace {

struct LanguageEntry {
    const char* code;
    const char* name;
    const char* flag;
};

// UTF-8 literals: names are shown in their own script.
const std::array<LanguageEntry, 12> languages = {{
    {"es", "Español", "🇪🇸"},
    {"en", "English", "🇬🇧"},
    {"fr", "Français", "🇫🇷"},
    {"de", "Deutsch", "🇩🇪"},
    {"pt", "Português", "🇵🇹"},
    {"it", "Italiano", "🇮🇹"},
    {"ru", "Русский", "🇷🇺"},
    {"zh", "中文", "🇨🇳"},
    {"ar", "العربية", "🇸🇦"},
    {"ja", "日本語", "🇯🇵"},
    {"sk", "Slovenčina", "🇸🇰"},
    {"hu", "Magyar", "🇭🇺"},
}};

// Compares the whole code with case, so "es" matches while "ES" and "es_ES" give null, which
// callers must handle. The result points into the constant table and is not theirs to free.
const LanguageEntry* find(const QString& code)
{
    for (const auto& entry : languages) {
        if (code == QLatin1String(entry.code))
            return &entry;
    }
    return nullptr;
}

const QString kKey = QString::fromLatin1(LanguageProvider::kPreferenceKey);

}  // namespace

LanguageProvider::LanguageProvider(QObject* parent, platform::PreferencesStore* store)
    : QObject(parent), store_(store)
{
}

const QStringList& LanguageProvider::supportedCodes()
{
    // Built on the first call and then shared, in table order, so "es" comes first.
    static const QStringList codes = [] {
        QStringList out;
        for (const auto& entry : languages)
            out << QString::fromLatin1(entry.code);
        return out;
    }();
    return codes;
}

QString LanguageProvider::codeOrDefault(const std::optional<QString>& stored)
{
    return stored && find(*stored) ? *stored : QStringLiteral("es");
}

QString LanguageProvider::getNombreIdioma(const QString& code)
{
    const auto* entry = find(code);
    // An unknown code is returned as its own name, so the caller still has something to show.
    return entry ? QString::fromUtf8(entry->name) : code;
}

QString LanguageProvider::getBanderaIdioma(const QString& code)
{
    const auto* entry = find(code);
    return entry ? QString::fromUtf8(entry->flag) : QStringLiteral("🌐");
}

platform::PreferencesStore& LanguageProvider::store() const
{
    return store_ ? *store_ : platform::PreferencesStore::instance();
}

QCoro::Task<> LanguageProvider::cargarIdioma()
{
    locale_ = codeOrDefault(store().getString(kKey));
    emit changed();
    co_return;
}

QCoro::Task<> LanguageProvider::cambiarIdioma(QString code)
{
    // A failed write throws here, before locale_ changes or the signal goes out; the exception
    // reaches whoever awaits the task.
    writeTextPreference(store(), kKey, code);
    locale_ = code;
    emit changed();
    co_return;
}
