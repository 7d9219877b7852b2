#pragma once

#include <qcoro/qcorotask.h>

#include <QFont>
#include <QString>

#include <memory>

// The fonts of a generated PDF: Open Sans regular for normal text and Open
// Sans semibold for every bold text, both embedded in the document.
class PdfTextTheme {
public:
    PdfTextTheme() = default;
    PdfTextTheme(QString regularFamily, QString semiboldFamily, std::shared_ptr<void> registration);

    QFont font(qreal pointSize, bool bold = false) const;
    const QString& regularFamily() const { return regular_; }
    const QString& semiboldFamily() const { return semibold_; }

private:
    QString regular_;
    QString semibold_;
    // Keeps fonts registered while a document uses them (none for the
    // bundled fonts, which stay registered for the whole process).
    std::shared_ptr<void> registration_;
};

class PdfFontService {
public:
    // The two fonts of the application's resources, loaded once per process.
    // Fails with an AppException when one is missing or unreadable.
    static QCoro::Task<PdfTextTheme> buildUnicodeTheme();

    // Typographic apostrophes, quotes, dashes and the ellipsis as their
    // ASCII forms; everything else unchanged.
    static QString normalizeText(const QString& text);
};
