/*
 * Takes a finished PDF apart into its numbered objects and writes several smaller PDFs from them,
 * one per run of consecutive pages. scan finds the references in an object's dictionary text, and
 * splitPdfByPages follows them from a document's pages to gather what those pages need. The
 * gathered objects get new numbers, renumbered rewrites the references to match, and a new page
 * tree, offset table and trailer are written around them. A failed check ends in nullopt for the
 * whole call, so no partial list comes back.
 */
#include "services/reports/pdf_page_split.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cctype>

namespace reportpdf {

namespace {

// An indirect reference in an object's dictionary part: where it is written
// and the name of the key it is the value of (empty inside arrays).
struct Ref {
    int number = 0;
    // Byte positions in the scanned text: a Ref fits only that exact text, and after an edit the
    // text must be scanned again.
    qsizetype start = 0;
    qsizetype length = 0;
    QByteArray key;
};

// One object of the file: its number and body (after "n 0 obj"), split into
// the part that may hold references and the stream that follows it.
struct Object {
    // Begins right after "obj", so it keeps the line break that follows and, when there is no
    // stream, the closing endobj.
    QByteArray head;
    QByteArray stream;  // "stream ... endobj", or empty
    QList<Ref> refs;
};

// The cast keeps bytes above 127 from reaching std::isspace as negative values, which it does not
// accept.
bool isDelimiter(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>'
           || c == '(' || c == ')';
}

// Skips a literal string starting at i ('('): nested parentheses and
// backslash escapes. Returns the position after it.
qsizetype skipString(const QByteArray& s, qsizetype i)
{
    // For "(a(b)c)" the depth goes 1, 2, 1, 0 and the result is 7. A string that is never closed
    // ends at the end of the text.
    int depth = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

// The references of a dictionary part, with their keys; where the stream
// keyword starts (or -1).
QList<Ref> scan(const QByteArray& s, qsizetype* streamAt)
{
    struct Int {
        qsizetype start = -1;
        qsizetype value = 0;
        QByteArray key;
    };
    QList<Ref> refs;
    QByteArray lastName;
    Int older, newer;  // the last two tokens, when both were integers
    // A reference is two integers directly followed by R, so another kind of token in between
    // breaks the run.
    const auto forget = [&] { older = newer = Int(); };
    *streamAt = -1;
    qsizetype i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '(') {
            i = skipString(s, i);
            forget();
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            // Hex strings are skipped whole, as their digits could pass for object numbers.
            const qsizetype end = s.indexOf('>', i);
            i = end < 0 ? s.size() : end + 1;
            forget();
        } else if (c == '/') {
            qsizetype j = i + 1;
            while (j < s.size() && !isDelimiter(s[j]))
                ++j;
            lastName = s.mid(i, j - i);
            i = j;
            forget();
        } else if (c == '[' || c == ']' || c == '<' || c == '>') {
            // Names do not carry into an array: in /Kids [5 0 R 7 0 R] both references get an
            // empty key, which is how the page list is picked out later.
            if (c == '[')
                lastName.clear();
            // "<<" and ">>" open and close a dictionary.
            i += (c == '<' || c == '>') && i + 1 < s.size() && s[i + 1] == c ? 2 : 1;
            forget();
        } else {
            qsizetype j = i;
            while (j < s.size() && !isDelimiter(s[j]))
                ++j;
            const QByteArray token = s.mid(i, j - i);
            bool isInt = false;
            const qsizetype value = token.toLongLong(&isInt);
            // toLongLong also accepts a sign, which object and generation numbers do not have,
            // hence the test for a leading digit.
            if (isInt && std::isdigit(static_cast<unsigned char>(token[0]))) {
                older = newer;
                newer = {i, value, lastName};
            } else if (token == "R" && older.start >= 0 && newer.start >= 0 && newer.value == 0) {
                // For /Contents 12 0 R, older holds 12 and newer 0: the Ref gets number 12, the
                // key /Contents and the span from the 1 to just after the R. A generation other
                // than 0 is not taken as a reference.
                refs.append({int(older.value), older.start, j - older.start, older.key});
                lastName.clear();
                forget();
            } else if (token == "stream") {
                *streamAt = i;
                // Stream data may hold bytes that look like references, so reading ends here.
                return refs;
            } else {
                forget();
            }
            i = j;
        }
    }
    return refs;
}

QByteArray utf16Hex(const QString& text)
{
    // FEFF marks the string as big-endian UTF-16, and each code unit takes four digits: "Año"
    // gives <FEFF004100F1006F>.
    QByteArray out = "<FEFF";
    for (QChar ch : text) {
        out += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    return out + '>';
}

// The body of `head` with every reference renumbered; a page's /Parent goes
// to `parent`.
QByteArray renumbered(const Object& o, const QHash<int, int>& numbers, int parent)
{
    QByteArray out;
    qsizetype at = 0;
    for (const Ref& r : o.refs) {
        // Text between references is copied as it stands. The new numbers may be shorter or
        // longer, so offsets are only known once the result is written.
        out += o.head.mid(at, r.start - at);
        const int n = r.key == "/Parent" ? parent : numbers.value(r.number);
        out += QByteArray::number(n) + " 0 R";
        at = r.start + r.length;
    }
    out += o.head.mid(at);
    return out;
}

}  // namespace

std::optional<QList<QByteArray>> splitPdfByPages(const QByteArray& pdf, const QList<int>& pagesPerDocument,
                                                 const QStringList& titles)
{
    // Titles are looked up by document index below, so both lists need the same length.
    if (pagesPerDocument.size() != titles.size())
        return std::nullopt;
    // The cross-reference table: every object's offset.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return std::nullopt;
    bool ok = false;
    const qsizetype xrefAt = pdf.mid(sx + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= pdf.size() || !pdf.mid(xrefAt).startsWith("xref"))
        return std::nullopt;
    const qsizetype trailerAt = pdf.indexOf("trailer", xrefAt);
    if (trailerAt < 0)
        return std::nullopt;
    // Flattened to single words, the table has two words to open a section (first number and
    // count) and three for each entry.
    const QList<QByteArray> words = pdf.mid(xrefAt + 4, trailerAt - xrefAt - 4).simplified().split(' ');
    QMap<int, qsizetype> offsets;
    for (qsizetype w = 0; w + 1 < words.size();) {
        const int first = words[w].toInt(&ok);
        const int count = words[w + 1].toInt(&ok);
        w += 2;
        // A section "0 3" covers objects 0, 1 and 2. Entries marked f are free and left out.
        // value() gives an empty word past the end, so a table that is cut short is not read
        // outside the list.
        for (int k = 0; k < count && w + 2 < words.size() + 1; ++k, w += 3)
            if (words.value(w + 2) == "n")
                offsets.insert(first + k, words[w].toLongLong());
    }
    if (offsets.isEmpty())
        return std::nullopt;
    // Each object runs from its offset to the next one's (or the table).
    QList<qsizetype> starts = offsets.values();
    // The map is ordered by object number, while the search below needs ascending offsets.
    std::sort(starts.begin(), starts.end());
    QHash<int, Object> objects;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
        const qsizetype start = it.value();
        // With objects at 15, 400 and 900 and the table at 1200, the one at 400 ends at 900 and
        // the one at 900 ends at 1200.
        const auto next = std::upper_bound(starts.cbegin(), starts.cend(), start);
        const qsizetype end = next == starts.cend() ? xrefAt : *next;
        const QByteArray text = pdf.mid(start, end - start);
        const QByteArray expected = QByteArray::number(it.key()) + " 0 obj";
        // Catches an offset that does not lead to its object, and admits generation 0 only.
        if (!text.startsWith(expected))
            return std::nullopt;
        const QByteArray body = text.mid(expected.size());
        Object o;
        qsizetype streamAt = -1;
        o.refs = scan(body, &streamAt);
        o.head = streamAt < 0 ? body : body.left(streamAt);
        o.stream = streamAt < 0 ? QByteArray() : body.mid(streamAt);
        objects.insert(it.key(), o);
    }
    const QByteArray trailer = pdf.mid(trailerAt);
    qsizetype unused = 0;
    int root = 0;
    int info = 0;
    for (const Ref& r : scan(trailer, &unused)) {
        if (r.key == "/Root")
            root = r.number;
        else if (r.key == "/Info")
            info = r.number;
    }
    // 0 stands for a missing key, as object 0 heads the free list and is no real object.
    const auto refOf = [&](int object, const char* key) {
        for (const Ref& r : objects.value(object).refs)
            if (r.key == key)
                return r.number;
        return 0;
    };
    const int pagesNumber = refOf(root, "/Pages");
    const Object pagesObject = objects.value(pagesNumber);
    if (!root || !info || !pagesNumber || !objects.contains(info))
        return std::nullopt;
    // Attributes a page tree may hand down to its pages are not expected.
    for (const char* inherited : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"})
        if (pagesObject.head.contains(inherited))
            return std::nullopt;
    QList<int> kids;
    for (const Ref& r : pagesObject.refs)
        if (r.key.isEmpty() || r.key == "/Kids")
            kids.append(r.number);
    int total = 0;
    for (int n : pagesPerDocument)
        total += n;
    if (kids.size() != total)
        return std::nullopt;
    const QSet<int> allPages(kids.cbegin(), kids.cend());

    const QByteArray header = pdf.left(starts.first());
    QList<QByteArray> out;
    qsizetype firstPage = 0;
    for (int d = 0; d < pagesPerDocument.size(); ++d) {
        // Counts of 2 and 3 give the first document kids 0 and 1, the second kids 2 to 4.
        const QList<int> pages = kids.mid(firstPage, pagesPerDocument[d]);
        firstPage += pagesPerDocument[d];
        // What the pages use, and what the catalog holds besides its pages.
        QList<int> order;
        QSet<int> seen;
        QList<int> stack(pages.crbegin(), pages.crend());
        for (const Ref& r : objects.value(root).refs)
            if (r.key != "/Pages")
                stack.append(r.number);
        // Walks the references with a stack; seen keeps loops from running on and shared objects
        // from being added twice.
        while (!stack.isEmpty()) {
            const int n = stack.takeLast();
            if (seen.contains(n))
                continue;
            // Catalog, page tree and information are written separately as 1 to 3, so the walk
            // must not reach them, and an object absent from the table cannot be copied.
            if (!objects.contains(n) || n == root || n == pagesNumber || n == info)
                return std::nullopt;
            if (allPages.contains(n) && !pages.contains(n))
                return std::nullopt;  // a link into another document's pages
            seen.insert(n);
            order.append(n);
            const QList<Ref>& refs = objects[n].refs;
            // A page's /Parent leads to the old page tree, which the check above would refuse;
            // renumbered points it to the new one.
            for (auto r = refs.crbegin(); r != refs.crend(); ++r)
                if (!(allPages.contains(n) && r->key == "/Parent"))
                    stack.append(r->number);
        }
        std::sort(order.begin(), order.end());
        // 1: information, 2: catalog, 3: page tree, then the rest in order.
        QHash<int, int> numbers;
        numbers.insert(info, 1);
        numbers.insert(root, 2);
        numbers.insert(pagesNumber, 3);
        // If objects 7, 9 and 12 were gathered they become 4, 5 and 6, and next ends at 7: the
        // table size with object 0 counted.
        int next = 4;
        for (int n : order)
            numbers.insert(n, next++);

        QByteArray doc = header;
        QList<qsizetype> at(next, 0);
        const auto put = [&](int number, const QByteArray& body) {
            // Records the offset for the table before writing, so an object has to go through put
            // to be found by a reader.
            at[number] = doc.size();
            doc += QByteArray::number(number) + " 0 obj" + body;
        };
        // The information dictionary with this document's title.
        Object infoObject = objects.value(info);
        QByteArray infoHead = infoObject.head;
        const qsizetype titleKey = infoHead.indexOf("/Title");
        if (titleKey >= 0) {
            // Moves past the key's 6 characters and any white space to the old value, which is
            // replaced together with its brackets.
            qsizetype v = titleKey + 6;
            while (v < infoHead.size() && std::isspace(static_cast<unsigned char>(infoHead[v])))
                ++v;
            qsizetype end = v;
            if (v < infoHead.size() && infoHead[v] == '(')
                end = skipString(infoHead, v);
            else if (v < infoHead.size() && infoHead[v] == '<')
                end = infoHead.indexOf('>', v) + 1;
            infoHead.replace(v, end - v, utf16Hex(titles[d]));
        } else {
            const qsizetype open = infoHead.indexOf("<<");
            if (open < 0)
                return std::nullopt;
            infoHead.insert(open + 2, "\n/Title " + utf16Hex(titles[d]));
        }
        infoObject.head = infoHead;
        qsizetype infoStream = 0;
        // The title changed the text and moved what follows it, so the old reference positions no
        // longer hold.
        infoObject.refs = scan(infoHead, &infoStream);
        put(1, renumbered(infoObject, numbers, 3));
        put(2, renumbered(objects.value(root), numbers, 3));
        QByteArray kidsText;
        for (int p : pages)
            kidsText += QByteArray::number(numbers.value(p)) + " 0 R\n";
        // Written from scratch, dropping whatever else the old tree held; this is why attributes
        // that pages could inherit were turned away earlier.
        put(3, "\n<<\n/Type /Pages\n/Kids \n[\n" + kidsText + "]\n/Count " + QByteArray::number(pages.size())
                   + "\n/ProcSet [/PDF /Text /ImageB /ImageC]\n>>\nendobj\n");
        for (int n : order) {
            const Object& o = objects[n];
            put(numbers.value(n), renumbered(o, numbers, 3) + o.stream);
        }
        const qsizetype xref = doc.size();
        doc += "xref\n0 " + QByteArray::number(next) + "\n0000000000 65535 f \n";
        // Readers compute an entry's place, so each must be exactly 20 bytes, line break included.
        // Offset 1234 is written as 0000001234.
        for (int n = 1; n < next; ++n)
            doc += QByteArray::number(at[n]).rightJustified(10, '0') + " 00000 n \n";
        doc += "trailer\n<<\n/Size " + QByteArray::number(next) + "\n/Info 1 0 R\n/Root 2 0 R\n>>\nstartxref\n"
               + QByteArray::number(xref) + "\n%%EOF\n";
        out.append(doc);
    }
    return out;
}

}  // namespace reportpdf
