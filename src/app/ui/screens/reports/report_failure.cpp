/*
 * Turns a caught exception into a log line or a sentence for the user, and shows a message as a
 * toast. The two text functions rethrow the pointer to get the exception's type back, so it must
 * hold an exception.
 */
#include "screens/reports/report_failure.h"

#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_icons.h"
#include "widgets/toast_service.h"

Q_LOGGING_CATEGORY(lcReporteMensual, "ReporteMensualScreen")

namespace ReportFailure {

QString primeraLinea(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        // Keeps the text before the first line break: "a\nb" gives "a".
        return QString::fromUtf8(ex.what()).section(QLatin1Char('\n'), 0, 0);
    } catch (...) {
        return AppTexts::error(AppearanceScope::current().languageCode());
    }
}

QString texto(const std::exception_ptr& e, const QString& lang)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return userErrorText(ex, lang);
    } catch (...) {
        // Reached by a thrown value not derived from std::exception, which carries no what() to
        // read.
        return AppTexts::errorInesperado(lang);
    }
}

void mostrar(QWidget* context, const QString& lang, const QString& mensaje)
{
    ToastService::show(context, AppTexts::error(lang), mensaje, kRojo, ToastService::defaultDuration, AppIcon::warning);
}

}  // namespace ReportFailure
