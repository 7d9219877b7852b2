#pragma once

#include <QString>
#include <QStringList>

// Qt's font tables (fontconfig's configuration and font list), read on a
// thread of their own while the program starts: the longest single step
// before the first frame, and nothing needs it until the theme picks its
// faces. Most of QFontDatabase takes its lock and so waits for the reading,
// but not all of it (hasFamily reads the tables unlocked): what the reading
// found is asked here instead, and each answer waits for the reading to end.
// The calls are for the UI thread.
namespace font_tables {

// Starts reading the system's font configuration, once per process, before
// the application object exists (Qt's tables need it): the longest part of
// the reading goes on while Qt starts its platform layer.
void readConfigurationAhead();

// Starts the reading, once per process, or goes on with the one begun by
// readConfigurationAhead(): the application object exists.
void readAhead();

// Returns when the reading begun by readAhead() has ended, or at once when
// none was begun.
void awaitRead();

// The installed families, as the reading found them (read now when no
// reading was begun).
QStringList families();

// The family of the tables that `family` stands for: `family` itself when
// it is installed, else the face the system's font configuration chooses
// for it when that is installed (a generic name such as "Sans Serif" is no
// family of the tables), else empty. The configuration's part is asked
// while the reading may still go on; the answer is kept for the next call
// with the same family.
QString installedFamily(const QString& family);

}  // namespace font_tables
