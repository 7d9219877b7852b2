#pragma once

// The one way to start detached work lives beside the platform layers,
// which start such work too.
#include "platform/async/report_failures.h"
