#pragma once

#include "platform/export.h"

#include <QString>

namespace platform {

// The folder that holds the program's own files: the database, stored files,
// crash reports and preferences. KALVENTO_DATA_DIR overrides the user's data
// location (tests and operators use it). The folder is created when missing.
KALVENTO_EXPORT QString dataDirectory();

// A file inside dataDirectory().
KALVENTO_EXPORT QString dataFilePath(const QString& fileName);

// Where images picked for a form wait until it is saved (the company
// settings' logos): inside dataDirectory(), so the image cache may show them.
QString pickedImagesFolder();

}  // namespace platform
