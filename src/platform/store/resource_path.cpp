/*
 * Checks slash-separated store paths and dotted field paths, and converts field paths to and from
 * lists of segments. Store paths go through one segment-by-segment check that also counts, and the
 * parity of the count tells documents from collections. Field paths have a quoted form, so one
 * parser undoes the escapes and the writer puts them back; texts without a backtick take shorter
 * routes. Refusals are thrown as invalid-argument errors, while the helpers that merely take a
 * path apart check nothing.
 */
#include "platform/store/resource_path.h"

#include "platform/store/store_error.h"

#include <atomic>

namespace cloud::paths {

namespace {
[[noreturn]] void invalid(const QString& what)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), what);
}

bool hasControlChar(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// UTF-8 takes at most three bytes per UTF-16 unit, so a short text is known to
// be within a byte limit without encoding it.
bool utf8Exceeds(QStringView s, qsizetype maxBytes)
{
    // With a limit of 1500, a text of up to 500 units is passed by the multiplication alone; from
    // 501 units on it is encoded and measured.
    return s.size() * 3 > maxBytes && s.toUtf8().size() > maxBytes;
}

// The checks of checkSegment on a part of a longer text (no copy is made).
void checkSegmentView(QStringView segment)
{
    if (segment.isEmpty())
        invalid(QStringLiteral("Ruta no válida: segmento vacío"));
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        invalid(QStringLiteral("Ruta no válida: segmento \"%1\"").arg(segment));
    if (segment.contains(QLatin1Char('/')))
        invalid(QStringLiteral("Ruta no válida: el segmento contiene \"/\""));
    if (hasControlChar(segment))
        invalid(QStringLiteral("Ruta no válida: carácter de control"));
    if (utf8Exceeds(segment, kMaxSegmentBytes))
        invalid(QStringLiteral("Ruta no válida: segmento demasiado largo"));
    // The length test keeps the two marks from overlapping: "__" and "___" both start and end with
    // the mark yet are allowed, while "____" is refused.
    if (segment.startsWith(QLatin1String("__")) && segment.endsWith(QLatin1String("__")) && segment.size() >= 4)
        invalid(QStringLiteral("Ruta no válida: \"%1\" está reservado").arg(segment));
}

// The checks of splitChecked, segment by segment in the same order, without
// building the list; returns the number of segments.
qsizetype checkPath(const QString& path)
{
    if (path.isEmpty())
        invalid(QStringLiteral("Ruta no válida: vacía"));
    // Every UTF-16 unit takes at least one byte in UTF-8, so a text with more units than the limit
    // has bytes is refused without being encoded.
    if (path.size() > kMaxPathBytes || utf8Exceeds(path, kMaxPathBytes))
        invalid(QStringLiteral("Ruta no válida: más de %1 bytes").arg(kMaxPathBytes));
    qsizetype count = 0;
    // Empty parts are kept by tokenize, so a leading, trailing or doubled slash yields an empty
    // segment and is refused.
    for (QStringView segment : QStringView(path).tokenize(QLatin1Char('/'))) {
        checkSegmentView(segment);
        ++count;
    }
    return count;
}
}  // namespace

namespace {
std::atomic<SegmentCheckObserver> g_segmentCheckObserver{nullptr};
}

void observeSegmentChecks(SegmentCheckObserver observer)
{
    g_segmentCheckObserver.store(observer, std::memory_order_relaxed);
}

void checkSegment(const QString& segment)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it.
    // The observer runs before the check and hears of refused texts too; segments checked as part
    // of a whole path do not pass through here.
    if (const SegmentCheckObserver observer = g_segmentCheckObserver.load(std::memory_order_relaxed))
        observer(segment);
    checkSegmentView(segment);
}

QStringList splitChecked(const QString& path)
{
    checkPath(path);
    return path.split(QLatin1Char('/'));
}

QString checkedDocumentPath(const QString& path)
{
    // "a/b" has 2 segments and passes; "a/b/c" has 3 and is refused here, but passes as a
    // collection.
    if (checkPath(path) % 2 != 0)
        invalid(QStringLiteral("Ruta no válida: \"%1\" no es un documento").arg(path));
    return path;  // the checked segments joined again are the same text
}

QString checkedCollectionPath(const QString& path)
{
    if (checkPath(path) % 2 != 1)
        invalid(QStringLiteral("Ruta no válida: \"%1\" no es una colección").arg(path));
    return path;  // the checked segments joined again are the same text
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
    // Only the whole text is special: as one segment among others, "__name__" goes through the
    // ordinary checks.
    if (fieldPath == QLatin1String("__name__"))
        return {fieldPath};
    if (fieldPath.isEmpty())
        invalid(QStringLiteral("Campo no válido: vacío"));
    auto bad = [&fieldPath]() { invalid(QStringLiteral("Campo no válido: \"%1\"").arg(fieldPath)); };
    QStringList segments;
    const qsizetype n = fieldPath.size();
    qsizetype i = 0;
    // Each round starts with i below n, so reading the character at i is within the text: the
    // empty check ensures it at first, the check after the dot later.
    while (true) {
        QString segment;
        if (fieldPath[i] == QLatin1Char('`')) {
            // A quoted segment may hold any character; '`' and '\' are
            // escaped with a backslash.
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = fieldPath[i++];
                if (c == QLatin1Char('\\')) {
                    if (i >= n)
                        bad();
                    // The character after a backslash is taken literally whatever it is, so an
                    // escaped backtick does not close the segment.
                    segment += fieldPath[i++];
                } else if (c == QLatin1Char('`')) {
                    closed = true;
                    break;
                } else {
                    segment += c;
                }
            }
            // After the closing backtick only a dot or the end of the text may follow.
            if (!closed || segment.isEmpty() || (i < n && fieldPath[i] != QLatin1Char('.')))
                bad();
        } else {
            qsizetype dot = fieldPath.indexOf(QLatin1Char('.'), i);
            if (dot < 0)
                dot = n;
            segment = fieldPath.mid(i, dot - i);
            i = dot;
            if (segment.isEmpty() || segment.contains(QLatin1Char('"')) || segment.contains(QLatin1Char('\\'))
                || segment.contains(QLatin1Char('`')))
                bad();
        }
        // Control characters and length are judged on the segment with its escapes undone, so
        // quoting marks do not count towards the limit.
        if (hasControlChar(segment))
            bad();
        if (utf8Exceeds(segment, kMaxSegmentBytes))
            invalid(QStringLiteral("Campo no válido: demasiado largo"));
        segments << segment;
        if (i >= n)
            break;
        ++i;  // the dot
        // A trailing dot, as in "a.", would leave a last segment with nothing in it.
        if (i >= n)
            bad();
    }
    return segments;
}

void checkFieldPath(const QString& fieldPath)
{
    // Quoted segments are checked once their escapes are undone, as the
    // segments are built.
    if (fieldPath.contains(QLatin1Char('`'))) {
        // Called for its errors alone; the segments are dropped.
        checkedFieldPath(fieldPath);
        return;
    }
    if (fieldPath == QLatin1String("__name__"))
        return;
    if (fieldPath.isEmpty())
        invalid(QStringLiteral("Campo no válido: vacío"));
    for (QStringView segment : QStringView(fieldPath).tokenize(QLatin1Char('.'))) {
        // Backticks need no test here, as a text holding one has already taken the branch above.
        if (segment.isEmpty() || segment.contains(QLatin1Char('"')) || segment.contains(QLatin1Char('\\'))
            || hasControlChar(segment))
            invalid(QStringLiteral("Campo no válido: \"%1\"").arg(fieldPath));
        if (utf8Exceeds(segment, kMaxSegmentBytes))
            invalid(QStringLiteral("Campo no válido: demasiado largo"));
    }
}

QString fieldPathOf(const QStringList& segments)
{
    QStringList parts;
    for (const QString& s : segments) {
        // An empty segment is written as two backticks, which the parser refuses, so callers need
        // non-empty segments for a path that reads back.
        const bool plain = !s.isEmpty() && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('`'))
                           && !s.contains(QLatin1Char('\\')) && !s.contains(QLatin1Char('"'));
        if (plain) {
            parts << s;
            continue;
        }
        QString quoted = s;
        // Backslashes must be doubled first; done second, this would also double those just added
        // before backticks and the text would read back differently.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        quoted.replace(QLatin1Char('`'), QLatin1String("\\`"));
        parts << QLatin1Char('`') + quoted + QLatin1Char('`');
    }
    return parts.join(QLatin1Char('.'));
}

QStringList fieldSegments(const QString& fieldPath)
{
    // Without a backtick there are no escapes to undo, so a plain split gives the same segments as
    // the parser, provided the path was checked before.
    if (!fieldPath.contains(QLatin1Char('`')))
        return fieldPath.split(QLatin1Char('.'));
    return checkedFieldPath(fieldPath);
}

}  // namespace cloud::paths
