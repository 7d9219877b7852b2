/*
 * Works out the data folder afresh on each call, trying the environment variable, then the
 * platform's location, then a folder in the home directory, and builds the other paths on that
 * result.
 */
#include "platform/app_info/data_location.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString dataDirectory()
{
    QString dir = qEnvironmentVariable("KALVENTO_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::home().filePath(QStringLiteral(".kalvento"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString dataFilePath(const QString& fileName)
{
    return QDir(dataDirectory()).filePath(fileName);
}

QString pickedImagesFolder()
{
    return dataFilePath(QStringLiteral("logos_pendientes"));
}

}  // namespace platform
