/*
 * Joins and closes pieces of text by looking at the characters at the seam or at the end; only
 * endSentence goes by the language. Characters are compared as whole code points, so ideographs
 * outside the basic plane are recognised too.
 */
#include "texts/text_join.h"

#include <QList>

namespace {

// The ranges from 0xFF01 on skip the full-width digits and letters, so those count as ordinary
// text and get a blank.
bool isFullWidthPunctuation(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

bool isIdeographOrKana(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

char32_t lastCodePoint(const QString& s)
{
    // Two UTF-16 units are enough for a surrogate pair; when they hold two separate characters,
    // the last one is taken.
    const auto points = s.right(2).toUcs4();
    return points.isEmpty() ? 0 : points.last();
}

char32_t firstCodePoint(const QString& s)
{
    const auto points = s.left(2).toUcs4();
    return points.isEmpty() ? 0 : points.first();
}

}  // namespace

QString joinTextFragments(const QString& head, const QString& tail)
{
    if (head.isEmpty())
        return tail;
    if (tail.isEmpty())
        return head;
    const char32_t a = lastCodePoint(head);
    const char32_t b = firstCodePoint(tail);
    const bool tight = isFullWidthPunctuation(a) || isFullWidthPunctuation(b) ||
                       (isIdeographOrKana(a) && isIdeographOrKana(b));
    return tight ? head + tail : head + QLatin1Char(' ') + tail;
}

QString withEllipsis(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QChar(0x2026)) || trimmed.endsWith(QLatin1String("...")))
        return text;
    return text + QChar(0x2026);
}

QString endSentence(const QString& text, const QString& lang)
{
    const bool fullWidth = lang == QLatin1String("zh") || lang == QLatin1String("ja");
    return text + (fullWidth ? QString(QChar(0x3002)) : QStringLiteral("."));
}
