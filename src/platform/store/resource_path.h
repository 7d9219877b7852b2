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

QStringList splitChecked(const QString& path);
void checkSegment(const QString& segment);
QString checkedDocumentPath(const QString& path);    // returns the normalised path
QString checkedCollectionPath(const QString& path);
QString parentOf(const QString& path);               // "" for a top-level segment
QString lastSegment(const QString& path);
// The segments of a dotted field path; each checked (non-empty, no control
// characters, no '"', '\\' or '`'). "__name__" is the document id.
QStringList checkedFieldPath(const QString& fieldPath);

}  // namespace paths
}  // namespace cloud
