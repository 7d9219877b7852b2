#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace reportpdf {

// Cuts a PDF as the Qt PDF writer makes it (a classic cross-reference
// table, one page tree) into consecutive documents of the given numbers of
// pages, each with its own title. Each document holds its pages and only
// what they use (contents, resources, fonts, images, link annotations),
// byte for byte. Nothing when the file is not laid out that way or the
// pages do not add up.
std::optional<QList<QByteArray>> splitPdfByPages(const QByteArray& pdf, const QList<int>& pagesPerDocument,
                                                 const QStringList& titles);

}  // namespace reportpdf
