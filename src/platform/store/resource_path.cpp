#include "platform/store/resource_path.h"

#include "platform/store/store_error.h"

namespace cloud::paths {

namespace {
[[noreturn]] void invalid(const QString& what)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), what);
}

bool hasControlChar(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}
}  // namespace

void checkSegment(const QString& segment)
{
    if (segment.isEmpty())
        invalid(QStringLiteral("Ruta no válida: segmento vacío"));
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        invalid(QStringLiteral("Ruta no válida: segmento \"%1\"").arg(segment));
    if (segment.contains(QLatin1Char('/')))
        invalid(QStringLiteral("Ruta no válida: el segmento contiene \"/\""));
    if (hasControlChar(segment))
        invalid(QStringLiteral("Ruta no válida: carácter de control"));
    if (segment.toUtf8().size() > kMaxSegmentBytes)
        invalid(QStringLiteral("Ruta no válida: segmento demasiado largo"));
    if (segment.startsWith(QLatin1String("__")) && segment.endsWith(QLatin1String("__")) && segment.size() >= 4)
        invalid(QStringLiteral("Ruta no válida: \"%1\" está reservado").arg(segment));
}

QStringList splitChecked(const QString& path)
{
    if (path.isEmpty())
        invalid(QStringLiteral("Ruta no válida: vacía"));
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& s : segments)
        checkSegment(s);
    return segments;
}

QString checkedDocumentPath(const QString& path)
{
    const QStringList segments = splitChecked(path);
    if (segments.size() % 2 != 0)
        invalid(QStringLiteral("Ruta no válida: \"%1\" no es un documento").arg(path));
    return segments.join(QLatin1Char('/'));
}

QString checkedCollectionPath(const QString& path)
{
    const QStringList segments = splitChecked(path);
    if (segments.size() % 2 != 1)
        invalid(QStringLiteral("Ruta no válida: \"%1\" no es una colección").arg(path));
    return segments.join(QLatin1Char('/'));
}

QString parentOf(const QString& path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : path.left(i);
}

QString lastSegment(const QString& path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? path : path.mid(i + 1);
}

QStringList checkedFieldPath(const QString& fieldPath)
{
    if (fieldPath == QLatin1String("__name__"))
        return {fieldPath};
    if (fieldPath.isEmpty())
        invalid(QStringLiteral("Campo no válido: vacío"));
    const QStringList segments = fieldPath.split(QLatin1Char('.'));
    for (const QString& s : segments) {
        if (s.isEmpty())
            invalid(QStringLiteral("Campo no válido: \"%1\"").arg(fieldPath));
        if (hasControlChar(s) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\\'))
            || s.contains(QLatin1Char('`')))
            invalid(QStringLiteral("Campo no válido: \"%1\"").arg(fieldPath));
        if (s.toUtf8().size() > kMaxSegmentBytes)
            invalid(QStringLiteral("Campo no válido: demasiado largo"));
    }
    return segments;
}

}  // namespace cloud::paths
