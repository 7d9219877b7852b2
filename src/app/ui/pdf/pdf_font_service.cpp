#include "pdf/pdf_font_service.h"

#include "errors/app_exception.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace {

constexpr const char* kRegularFont = ":/fonts/OpenSans-Regular.ttf";
constexpr const char* kSemiboldFont = ":/fonts/OpenSans-Semibold.ttf";

// Registers one font file for the life of the returned handle.
std::pair<QString, std::shared_ptr<void>> loadFont(const char* resource)
{
    QFile file(QString::fromLatin1(resource));
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("No se pudo cargar la fuente %1").arg(QString::fromLatin1(resource)));
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        throw AppException(QStringLiteral("Fuente no valida %1").arg(QString::fromLatin1(resource)));
    }
    auto handle = std::shared_ptr<void>(nullptr, [id](void*) { QFontDatabase::removeApplicationFont(id); });
    return {families.first(), handle};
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
    auto [regular, regularHandle] = loadFont(kRegularFont);
    auto [semibold, semiboldHandle] = loadFont(kSemiboldFont);
    auto both =
        std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(regularHandle, semiboldHandle);
    co_return PdfTextTheme(regular, semibold, both);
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
