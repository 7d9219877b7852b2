#pragma once

#include <QString>

// Initials and short names of people and companies. A name is cut only
// between whole characters as a reader sees them (grapheme clusters): an
// accented letter written as two code points, a letter outside the basic
// plane and an emoji built of several code points ("👷‍♀️") stay whole.
// Every avatar, tile and shortened name takes its pieces from here.
namespace NameText {

// The first character of `text` as a reader sees it; empty for empty text.
QString firstCharacter(const QString& text);

// The first character of each of the first `words` words of `name`
// (words apart by white space), upper-cased; empty when there is no word.
QString initials(const QString& name, int words = 2);

// The first word and the first character of the second, upper-cased, with
// a full stop ("Zoë M."); the name simplified when it has a single word.
QString shortName(const QString& name);

}  // namespace NameText
