/*
 * Turns the bytes of a "get" or "commit" message directly into a QuickRequest, without building a
 * tree of CBOR values first. A Reader walks the message once from front to back, and each helper
 * consumes exactly the item it is asked for, so the order of calls is the order of the bytes.
 * Whatever falls outside the narrow accepted form is declined by an exception that
 * readQuickRequest turns into an empty result, leaving the message to the general way.
 * commitFromMap builds the same structure from an already decoded map, and there malformed input
 * raises a StoreError with a message.
 */
#include "request_reader.h"

#include "platform/store/document_writes.h"
#include "platform/store/field_value.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"

#include <QByteArrayView>
#include <QCborArray>
#include <QCborValue>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace kvserver {

using namespace cloud;

namespace {

// Thrown inside the reader only: the message goes the general way.
struct Declined {};

// Being noreturn, it can end a function that returns a value, as in value() and transform().
[[noreturn]] void decline()
{
    throw Declined{};
}

// Values nested deeper than this go the general way, which refuses them a
// few levels further down; fields nobody reads, a little deeper still.
constexpr int kMaxValueDepth = writes::kMaxDepth + 4;
constexpr int kMaxSkipDepth = writes::kMaxDepth + 4;

// A count is only what the message claims: room is made for so many items
// at most before they are read.
constexpr quint64 kMaxReserved = 64;

// A CBOR head can carry up to 2^64 - 1, but the results are qint64, so arguments above 2^63 - 1
// are declined.
constexpr quint64 kMaxInteger = quint64(std::numeric_limits<qint64>::max());

// Whether `p[0..n)` is UTF-8 of characters every reader takes: no overlong
// forms, no surrogates, nothing past U+10FFFF, no noncharacters.
bool plainUtf8(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        // The range allowed for the second byte of a character; later bytes always have 0x80 to
        // 0xbf.
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        // Starts at 0xc2 because 0xc0 and 0xc1 could only begin overlong forms of ASCII.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            code = c & 0x0f;
            // After 0xe0 a second byte below 0xa0 would be overlong (under U+0800); after 0xed one
            // above 0x9f would be a surrogate (U+D800 to U+DFFF).
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            code = c & 0x07;
            // After 0xf0 a second byte below 0x90 would be overlong (under U+10000); after 0xf4
            // one above 0x8f would pass U+10FFFF.
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so it must exceed more: with 2 bytes left, a three-byte
        // character (more = 2) is cut short.
        if (n - i <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char next = p[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
            // Each following byte adds six bits: e2 82 ac starts as 0x2, becomes 0x82 and then
            // 0x20ac, the euro sign.
            code = (code << 6) | (next & 0x3f);
        }
        // The mask catches the last two code points of every plane: 0x1ffff & 0xfffe is 0xfffe,
        // and so is 0xfffe itself.
        if ((code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe)
            return false;
        i += more + 1;
    }
    return true;
}

// CBOR as clients write it (QCborStreamWriter): definite lengths, the
// shortest heads, doubles in eight bytes, text in UTF-8. Anything else is
// declined.
class Reader {
public:
    // Keeps pointers into the bytes without copying, so the array must outlive the reader and
    // every view textBytes returns.
    explicit Reader(const QByteArray& bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.constData())), end_(p_ + bytes.size())
    {}

    bool atEnd() const
    {
        return p_ == end_;
    }

    // The start of an item: its major type and its argument, which is a value, a length, a count
    // or a tag depending on that type.
    struct Head {
        unsigned major = 0;
        quint64 n = 0;  // for a double, its bits
        bool real = false;
    };

    // Reads one head and moves past it, leaving any content to the caller. A longer head than
    // needed is declined: 18 05 is refused because 5 fits in the first byte, while 19 01 00 is 256
    // and passes.
    Head head()
    {
        if (p_ == end_)
            decline();
        const unsigned char first = *p_++;
        Head h{unsigned(first >> 5), quint64(first & 0x1f)};
        if (h.major == 7) {
            // false, true, null, and doubles.
            if (h.n >= 20 && h.n <= 22)
                return h;
            // Undefined (23) and the half and single precision numbers (25 and 26) end here; 27
            // announces the eight bytes of a double.
            if (h.n != 27)
                decline();
            h.n = bigEndian(8);
            h.real = true;
            return h;
        }
        if (h.n < 24)
            return h;
        switch (h.n) {
        case 24:
            h.n = bigEndian(1);
            if (h.n < 24)
                decline();
            break;
        case 25:
            h.n = bigEndian(2);
            if (h.n <= 0xff)
                decline();
            break;
        case 26:
            h.n = bigEndian(4);
            if (h.n <= 0xffff)
                decline();
            break;
        case 27:
            h.n = bigEndian(8);
            if (h.n <= 0xffffffffULL)
                decline();
            break;
        // 28 to 30 are reserved in CBOR and 31 marks an indefinite length.
        default:
            decline();
        }
        return h;
    }

    // A count of items that could all still follow.
    quint64 count(const Head& h, quint64 bytesEach = 1) const
    {
        // Divides what is left rather than multiplying the claim, which could overflow. With 10
        // bytes left and 2 per pair, at most 5 pairs are believed, so an invented count cannot
        // drive a long loop.
        if (h.n > quint64(end_ - p_) / bytesEach)
            decline();
        return h.n;
    }

    // Every advance over content goes through this check, which compares lengths before moving the
    // pointer, so p_ never passes end_.
    const unsigned char* take(quint64 n)
    {
        if (n > quint64(end_ - p_))
            decline();
        const unsigned char* at = p_;
        p_ += n;
        return at;
    }

    // The text of a text head, checked.
    QByteArrayView textBytes(const Head& h)
    {
        if (h.major != 3)
            decline();
        const unsigned char* at = take(h.n);
        if (!plainUtf8(at, qsizetype(h.n)))
            decline();
        return QByteArrayView(at, qsizetype(h.n));
    }

    QString text()
    {
        return toString(textBytes(head()));
    }

    // For pure ASCII, Latin-1 and UTF-8 agree, so the simpler conversion is enough; the first byte
    // from 0x80 up sends the whole text through fromUtf8.
    static QString toString(QByteArrayView bytes)
    {
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80)
                return QString::fromUtf8(bytes);
        return QString::fromLatin1(bytes);
    }

    // Major type 1 stores -1 - n: an argument of 5 means -6, and the largest one accepted gives
    // exactly the lowest qint64.
    static qint64 integerOf(const Head& h)
    {
        if ((h.major != 0 && h.major != 1) || h.n > kMaxInteger)
            decline();
        return h.major == 0 ? qint64(h.n) : -1 - qint64(h.n);
    }

    // bigEndian has already assembled the bits as a native integer, so copying them yields the
    // double on either byte order.
    static double realOf(const Head& h)
    {
        double d = 0;
        std::memcpy(&d, &h.n, sizeof d);
        return d;
    }

    qint64 integer()
    {
        return integerOf(head());
    }

    // Any item, checked as it would be read.
    void skip(int depth)
    {
        if (depth > kMaxSkipDepth)
            decline();
        const Head h = head();
        switch (h.major) {
        case 0:
        case 1:
            // Called only for its range check; the number is dropped.
            integerOf(h);
            return;
        case 2:
            take(h.n);
            return;
        case 3:
            textBytes(h);
            return;
        case 4:
            for (quint64 i = 0, n = count(h); i < n; ++i)
                skip(depth + 1);
            return;
        case 5:
            // A pair takes at least two bytes, one for the key and one for the value, hence the 2.
            for (quint64 i = 0, n = count(h, 2); i < n; ++i) {
                skip(depth + 1);
                skip(depth + 1);
            }
            return;
        case 6:
            // A tag is followed by one item, which is skipped in turn; only the tags the protocol
            // uses are let through.
            if (h.n != remote::kTimestampTag && h.n != remote::kTransformTag)
                decline();
            skip(depth + 1);
            return;
        // Major type 7 carries nothing after its head, and head() has already declined the
        // unwanted kinds.
        default:
            return;
        }
    }

    // A stored value or a write's field, as remote::decodeValue has it.
    QVariant value(bool allowTransforms, int depth)
    {
        // Checked before anything is read, so hostile or accidental nesting ends before it can use
        // up the stack.
        if (depth > kMaxValueDepth)
            decline();
        const Head h = head();
        switch (h.major) {
        case 0:
        case 1:
            return QVariant::fromValue<qint64>(integerOf(h));
        case 3:
            return QVariant(toString(textBytes(h)));
        case 4:
            return list(h, depth);
        case 5:
            return map(h, allowTransforms, depth);
        case 6:
            if (h.n == remote::kTimestampTag)
                return timestamp();
            // With transforms not allowed, this tag drops to the decline below like any unknown
            // one.
            if (h.n == remote::kTransformTag && allowTransforms)
                return transform(depth);
            decline();
        case 7:
            if (h.real)
                return QVariant(realOf(h));
            if (h.n == 20)
                return QVariant(false);
            if (h.n == 21)
                return QVariant(true);
            // head() lets only 20, 21, 22 and doubles through, so what remains here is null.
            return nullValue();
        default:
            decline();
        }
    }

    // Reads the items of an array whose head the caller has consumed. They are read with
    // transforms off, so none can occur within an array, not even in a map inside it.
    QVariantList list(const Head& h, int depth)
    {
        if (h.major != 4)
            decline();
        const quint64 n = count(h);
        QVariantList out;
        out.reserve(qsizetype(std::min<quint64>(n, kMaxReserved)));
        for (quint64 i = 0; i < n; ++i)
            out.append(value(false, depth + 1));
        return out;
    }

    // Unlike list, passes allowTransforms down, so a transform may stand in a nested map of a
    // write's data.
    QVariantMap map(const Head& h, bool allowTransforms, int depth)
    {
        if (h.major != 5)
            decline();
        QVariantMap out;
        for (quint64 i = 0, n = count(h, 2); i < n; ++i) {
            const QString key = text();
            const qsizetype before = out.size();
            out.insert(key, value(allowTransforms, depth + 1));
            // The general way refuses a repeated name.
            if (out.size() == before)
                decline();
        }
        return out;
    }

private:
    // The first byte is the most significant: 01 00 becomes 1, then 256.
    quint64 bigEndian(int width)
    {
        const unsigned char* at = take(quint64(width));
        quint64 n = 0;
        for (int i = 0; i < width; ++i)
            n = (n << 8) | at[i];
        return n;
    }

    // {1: seconds, -6: microseconds}, in either order.
    QVariant timestamp()
    {
        // The tag has been read already; what follows must be a map of exactly two pairs.
        const Head h = head();
        if (h.major != 5 || h.n != 2)
            decline();
        std::optional<qint64> seconds;
        std::optional<qint64> rest;
        for (int i = 0; i < 2; ++i) {
            const qint64 key = integer();
            const qint64 v = integer();
            // A repeated key finds its optional already filled and is declined, so after two
            // rounds both are set and may be dereferenced.
            if (key == 1 && !seconds)
                seconds = v;
            else if (key == -6 && !rest)
                rest = v;
            else
                decline();
        }
        // The fraction counts forward even before 1970: -1.5 seconds is written as seconds -2 and
        // microseconds 500000, giving -1500000.
        if (*rest < 0 || *rest >= 1000000)
            decline();
        qint64 micros = 0;
        if (qMulOverflow(*seconds, qint64(1000000), &micros) || qAddOverflow(micros, *rest, &micros))
            decline();
        return QVariant::fromValue(Timestamp(micros));
    }

    // Reads what follows a transform tag: an array holding the name alone or the name and one
    // operand. The length decides which names are possible, so "delete" with an operand is
    // declined.
    QVariant transform(int depth)
    {
        const Head h = head();
        if (h.major != 4 || h.n < 1 || h.n > 2)
            decline();
        const QByteArrayView name = textBytes(head());
        if (h.n == 1) {
            if (name == "serverTimestamp")
                return FieldValue::serverTimestamp();
            if (name == "delete")
                return FieldValue::deleteField();
            decline();
        }
        // The elements go through list, which allows no further transforms.
        if (name == "arrayUnion")
            return FieldValue::arrayUnion(list(head(), depth));
        if (name == "arrayRemove")
            return FieldValue::arrayRemove(list(head(), depth));
        if (name == "increment") {
            // An integer operand stays an integer and a double stays a double; false, true and
            // null have real unset and are declined.
            const Head operand = head();
            if (operand.major == 0 || operand.major == 1)
                return FieldValue::increment(QVariant::fromValue<qint64>(integerOf(operand)));
            if (operand.real)
                return FieldValue::increment(QVariant(realOf(operand)));
        }
        decline();
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

WriteOp::Kind writeKind(QByteArrayView name)
{
    if (name == "set")
        return WriteOp::Kind::Set;
    if (name == "merge")
        return WriteOp::Kind::Merge;
    if (name == "update")
        return WriteOp::Kind::Update;
    if (name == "create")
        return WriteOp::Kind::Create;
    if (name == "delete")
        return WriteOp::Kind::Delete;
    decline();
}

// Reads one write from a map whose keys may come in any order. The three flags record what has
// been seen, which lets a repeated key be told from an unknown one.
WriteOp readWrite(Reader& r)
{
    const Reader::Head h = r.head();
    if (h.major != 5)
        decline();
    WriteOp op;
    bool kind = false;
    bool path = false;
    bool data = false;
    for (quint64 i = 0, n = r.count(h, 2); i < n; ++i) {
        const QByteArrayView key = r.textBytes(r.head());
        if (key == "kind" && !kind) {
            kind = true;
            op.kind = writeKind(r.textBytes(r.head()));
        } else if (key == "path" && !path) {
            path = true;
            op.path = r.text();
        } else if (key == "data" && !data) {
            data = true;
            // The only place where transforms are switched on.
            op.data = r.map(r.head(), true, 0);
        } else if (key == "kind" || key == "path" || key == "data") {
            decline();
        } else {
            r.skip(1);
        }
    }
    // Data must be present exactly when the write is not a delete: a "set" without it compares
    // false with false, and a "delete" with it true with true, and both are declined.
    if (!kind || !path || data == (op.kind == WriteOp::Kind::Delete))
        decline();
    op.path = paths::checkedDocumentPath(op.path);
    return op;
}

// A read is the pair of a path and the version seen there; the version may be 0 but not negative.
ReadVersion readVersion(Reader& r)
{
    const Reader::Head h = r.head();
    if (h.major != 4 || h.n != 2)
        decline();
    ReadVersion read;
    read.path = r.text();
    read.version = r.integer();
    if (read.version < 0)
        decline();
    return read;
}

}  // namespace

// Gives the request, or nothing when the message has to go the general way. Both Declined and
// StoreError are caught here, so a malformed message is answered by the general way and not by
// this function.
std::optional<QuickRequest> readQuickRequest(const QByteArray& message, const QuickLimits& limits)
{
    try {
        Reader r(message);
        const Reader::Head top = r.head();
        if (top.major != 5)
            decline();
        QuickRequest out;
        // Fields comes last and so equals the number of names before it, which sizes the array
        // below.
        enum Field { Version, Id, Op, Path, Writes, Reads, CommitId, Now, Fields };
        bool seen[Fields] = {};
        // Marks a key as seen and declines its second appearance, so no later value silently
        // replaces an earlier one.
        const auto first = [&seen](Field f) {
            if (seen[f])
                decline();
            seen[f] = true;
        };
        for (quint64 i = 0, n = r.count(top, 2); i < n; ++i) {
            const QByteArrayView key = r.textBytes(r.head());
            if (key == "v") {
                first(Version);
                if (r.integer() != remote::kProtocolVersion)
                    decline();
            } else if (key == "id") {
                first(Id);
                out.id = r.integer();
                if (out.id <= 0)
                    decline();
            } else if (key == "op") {
                first(Op);
                const QByteArrayView op = r.textBytes(r.head());
                if (op == "get")
                    out.op = QuickRequest::Op::Get;
                else if (op == "commit")
                    out.op = QuickRequest::Op::Commit;
                else
                    return std::nullopt;  // the general way, without an exception thrown
            } else if (key == "path") {
                first(Path);
                out.path = r.text();
            } else if (key == "writes") {
                first(Writes);
                const Reader::Head h = r.head();
                // The limit is applied to the claimed count before any write is read.
                if (h.major != 4 || h.n > quint64(limits.maxWrites))
                    decline();
                const quint64 count = r.count(h);
                out.writes.reserve(qsizetype(std::min<quint64>(count, kMaxReserved)));
                for (quint64 w = 0; w < count; ++w)
                    out.writes.append(readWrite(r));
            } else if (key == "reads") {
                first(Reads);
                const Reader::Head h = r.head();
                if (h.major != 4)
                    decline();
                const quint64 count = r.count(h);
                out.reads.reserve(qsizetype(std::min<quint64>(count, kMaxReserved)));
                for (quint64 w = 0; w < count; ++w)
                    out.reads.append(readVersion(r));
            } else if (key == "cid") {
                first(CommitId);
                const Reader::Head h = r.head();
                if (h.major != 2 || h.n == 0 || h.n > quint64(limits.maxCommitIdBytes))
                    decline();
                // This constructor copies the bytes, so the id stays valid after the message is
                // gone.
                out.commitId = QByteArray(reinterpret_cast<const char*>(r.take(h.n)), qsizetype(h.n));
            } else if (key == "now") {
                first(Now);
                out.clientNow = r.integer();
            } else {
                // Unknown keys do not fail the request, but their values must still be well formed
                // for the reader to find the next key.
                r.skip(1);
            }
        }
        // Checked after the loop because keys may come in any order; bytes left after the map also
        // decline the message.
        if (!r.atEnd() || !seen[Version] || !seen[Id] || !seen[Op])
            decline();
        // A get needs its path, a commit both lists. Only their presence is asked for, so an empty
        // array is enough.
        if (out.op == QuickRequest::Op::Get ? !seen[Path] : !seen[Writes] || !seen[Reads])
            decline();
        return out;
    } catch (const Declined&) {
    } catch (const StoreError&) {}
    return std::nullopt;
}

// Fills the commit fields from a decoded map under the same limits on writes and commit id as the
// quick reader. It does not set id.
QuickRequest commitFromMap(const QCborMap& request, const QuickLimits& limits)
{
    const QCborArray writeList = remote::requireArray(request, QLatin1StringView("writes"));
    const QCborArray readList = remote::requireArray(request, QLatin1StringView("reads"));
    if (writeList.size() > limits.maxWrites)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Una confirmación admite como máximo %1 escrituras").arg(limits.maxWrites));
    QuickRequest c;
    c.op = QuickRequest::Op::Commit;
    for (const QCborValue& w : writeList)
        c.writes.append(remote::decodeWrite(w));
    for (const QCborValue& r : readList) {
        // The shape is tested from left to right, so the elements are looked at only once the
        // array is known to have two.
        if (!r.isArray() || r.toArray().size() != 2 || !r.toArray().at(0).isString() || !r.toArray().at(1).isInteger()
            || r.toArray().at(1).toInteger() < 0)
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Lectura mal formada"));
        c.reads.append(ReadVersion{r.toArray().at(0).toString(), r.toArray().at(1).toInteger()});
    }
    const QCborValue cid = request.value(QLatin1StringView("cid"));
    // The id may be absent, but one that is present and of the wrong type, empty or too long is an
    // error and is not ignored.
    if (!cid.isUndefined()) {
        if (!cid.isByteArray() || cid.toByteArray().isEmpty() || cid.toByteArray().size() > limits.maxCommitIdBytes)
            throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                             QStringLiteral("Id de confirmación no válido"));
        c.commitId = cid.toByteArray();
    }
    // Here a "now" that is no integer is passed over, whereas the quick reader declines the
    // message.
    if (const QCborValue now = request.value(QLatin1StringView("now")); now.isInteger())
        c.clientNow = now.toInteger();
    return c;
}

}  // namespace kvserver
