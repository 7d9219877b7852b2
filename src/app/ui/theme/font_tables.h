#pragma once

// Qt's font tables (fontconfig's configuration and font list), read on a
// thread of their own while the program starts: the longest single step
// before the first frame, and nothing needs it until the theme picks its
// faces. Most of QFontDatabase takes its lock and so waits for the reading,
// but not all of it (hasFamily reads the tables unlocked): the theme waits
// for the reading to end before it asks. Both calls are for the UI thread.
namespace font_tables {

// Starts the reading, once per process.
void readAhead();

// Returns when the reading begun by readAhead() has ended, or at once when
// none was begun.
void awaitRead();

}  // namespace font_tables
