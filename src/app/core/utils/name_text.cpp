/*
 * Cuts a name into words and takes the leading grapheme of a word through firstCharacter, which
 * both other functions share. They simplify the white space first, so leading or doubled blanks
 * produce no empty word.
 */
#include "utils/name_text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace NameText {

QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

QString initials(const QString& name, int words)
{
    QString out;
    int taken = 0;
    for (const QString& word : name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Compares before counting the word, so 2 takes two initials and stops at the third word,
        // and 0 gives an empty text.
        if (taken++ == words)
            break;
        out += firstCharacter(word).toUpper();
    }
    return out;
}

QString shortName(const QString& name)
{
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return name.simplified();
    return words[0] + QLatin1Char(' ') + firstCharacter(words[1]).toUpper() + QLatin1Char('.');
}

}  // namespace NameText
