// The App library is built from its static parts; this unit only gives the
// shared library a translation unit of its own and names its version.
#include "app_version.h"

const char* kalventoAppVersion() { return "1.0.0"; }
