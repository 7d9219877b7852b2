#pragma once

#include <QString>
#include <QStringList>

namespace cloud {

// Checked slash-separated paths. Collections and documents alternate: a
// collection path has an odd number of segments, a document path an even
// one. Every segment must be non-empty, at most 1500 bytes of UTF-8, free of
// "/" and control characters, and not "." or ".."; anything else is a
// StoreError "invalid-argument".
namespace paths {

inline constexpr int kMaxSegmentBytes = 1500;
inline constexpr int kMaxPathBytes = 6 * 1024;

QStringList splitChecked(const QString& path);
void checkSegment(const QString& segment);
// Tells `observer` of every text checkSegment is asked about, so a test can
// count how often an operation checks its ids (nullptr: tell nobody).
using SegmentCheckObserver = void (*)(const QString& segment);
void observeSegmentChecks(SegmentCheckObserver observer);
QString checkedDocumentPath(const QString& path);  // returns the normalised path
QString checkedCollectionPath(const QString& path);
QString parentOf(const QString& path);  // "" for a top-level segment
QString lastSegment(const QString& path);
// The segments of a dotted field path, each checked (non-empty, no control
// characters, at most 1500 bytes). A segment holding dots or other special
// characters is written between backticks, with '`' and backslash escaped
// by a backslash; unquoted segments may not hold '"', backslash or '`'. "__name__"
// is the document id.
QStringList checkedFieldPath(const QString& fieldPath);
// The same checks and errors, for a caller that keeps the text as it is.
void checkFieldPath(const QString& fieldPath);
// The field path string of segments (quoted where needed).
QString fieldPathOf(const QStringList& segments);
// The segments of a field path already checked.
QStringList fieldSegments(const QString& fieldPath);

}  // namespace paths
}  // namespace cloud
