#pragma once

#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include "platform/preferences/preferences_store.h"

namespace testsupport {

// The three appearance providers over preferences kept in memory, for a test
// that builds its screens or widgets by hand. Bind them by name:
//   TestProviders providers;
//   auto& [store, language, theme, skin] = providers;
struct TestProviders {
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
};

}  // namespace testsupport
