#pragma once

#include <QString>

namespace platform {

// The family the system's font configuration chooses first for `family`,
// as Qt's own fallback list for it starts: for a generic name ("Sans Serif",
// "Monospace") the face it stands for. Empty where the system has no such
// configuration (only fontconfig has one here) or nothing matches. One
// match, where asking Qt for a font of the family sorts every installed
// font and loads a face.
QString matchedFontFamily(const QString& family);

// Reads the system's font configuration and the lists of installed fonts it
// keeps, which the first font asked for would otherwise read: from any
// thread, and before the application object exists. Nothing where the
// system has no such configuration.
void loadFontConfiguration();

}  // namespace platform
