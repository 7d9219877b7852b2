#include "pdf/pdf_font_service.h"

#include "errors/app_exception.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"

#include <QStringList>

namespace {

QString requireFamily(const QString& family, const char* resource)
{
    if (family.isEmpty())
        throw AppException(&AppTexts::pdfNoGenerado, {},
                           QStringLiteral("fuente %1 no cargada").arg(QString::fromLatin1(resource)));
    return family;
}

}  // namespace

PdfTextTheme::PdfTextTheme(QString regularFamily, QString semiboldFamily, std::shared_ptr<void> registration)
    : regular_(std::move(regularFamily))
    , semibold_(std::move(semiboldFamily))
    , registration_(std::move(registration))
{
}

QFont PdfTextTheme::font(qreal pointSize, bool bold) const
{
    QFont f(bold ? semibold_ : regular_);
    f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    f.setStyleName(bold ? QStringLiteral("Semibold") : QStringLiteral("Regular"));
    // Outline metrics, so the layout measured here is the one printed.
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: "fi" and "fl" stay two letters, so copied or extracted
    // text reads as written.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    return f;
}

QCoro::Task<PdfTextTheme> PdfFontService::buildUnicodeTheme()
{
    // The fonts are registered once per process and shared with the window's
    // text: a thousand reports do not read and parse them a thousand times.
    const QString regular = requireFamily(AppTheme::regularFontFamily(), ":/fonts/OpenSans-Regular.ttf");
    const QString semibold = requireFamily(AppTheme::semiboldFontFamily(), ":/fonts/OpenSans-Semibold.ttf");
    co_return PdfTextTheme(regular, semibold, nullptr);
}

QString PdfFontService::normalizeText(const QString& text)
{
    QString out = text;
    out.replace(QChar(0x2019), QLatin1Char('\''));
    out.replace(QChar(0x2018), QLatin1Char('\''));
    out.replace(QChar(0x201C), QLatin1Char('"'));
    out.replace(QChar(0x201D), QLatin1Char('"'));
    out.replace(QChar(0x2014), QLatin1Char('-'));
    out.replace(QChar(0x2013), QLatin1Char('-'));
    out.replace(QString(QChar(0x2026)), QStringLiteral("..."));
    return out;
}
