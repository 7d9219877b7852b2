#pragma once

// App is built with hidden visibility: what is not marked here stays inside
// the library, so the loader has no table of its thousands of symbols to
// read and bind at every start. Marked are only what the program (host/)
// and the modules loaded beside App (network, positions) call: a class, or
// a function.
#if defined(__GNUC__) || defined(__clang__)
#define KALVENTO_EXPORT __attribute__((visibility("default")))
#else
#define KALVENTO_EXPORT
#endif
