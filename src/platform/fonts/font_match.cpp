/*
 * Asks fontconfig which installed family it would pick for a given name, and can load its
 * configuration ahead of time. Built without fontconfig, the lookup answers an empty text and the
 * loading does nothing.
 */
#include "platform/fonts/font_match.h"

#if defined(KALVENTO_HAS_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include <QByteArray>

namespace platform {

QString matchedFontFamily(const QString& family)
{
#if defined(KALVENTO_HAS_FONTCONFIG)
    if (family.isEmpty())
        return {};
    // The pattern Qt asks its fallbacks with: the family, upright, in the
    // system's default language.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // An empty pattern filled with defaults serves only to read the default language. The string
    // belongs to that pattern, so it is added to the other one before this is destroyed.
    if (FcPattern* defaults = FcPatternCreate()) {
        FcDefaultSubstitute(defaults);
        FcChar8* lang = nullptr;
        if (FcPatternGetString(defaults, FC_LANG, 0, &lang) == FcResultMatch)
            FcPatternAddString(pattern, FC_LANG, lang);
        FcPatternDestroy(defaults);
    }
    // FcFontMatch expects both substitutions to be done first, the configuration's rules before
    // the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    QString matched;
    FcChar8* value = nullptr;
    // The value points into the match, so it is copied before the match is freed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        matched = QString::fromUtf8(reinterpret_cast<const char*>(value));
    if (match)
        FcPatternDestroy(match);
    return matched;
#else
    Q_UNUSED(family);
    return {};
#endif
}

void loadFontConfiguration()
{
#if defined(KALVENTO_HAS_FONTCONFIG)
    FcInit();
#endif
}

}  // namespace platform
