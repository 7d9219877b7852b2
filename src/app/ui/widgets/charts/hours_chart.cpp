/*
 * Builds the hours chart through a module loaded on demand, and falls back to a plain text label
 * in the current language when that module is unavailable.
 */
#include "widgets/charts/hours_chart.h"

#include "platform/registry/on_demand_module.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"

#include <QLabel>

QWidget* createHoursChart(const HoursChartSpec& spec)
{
    // Static, so every call shares one module object instead of making its own.
    static platform::OnDemandModule module(QStringLiteral("kalvento_charts"), QStringLiteral("dibujar el gráfico"));
    try {
        return module.entry<HoursChartModuleEntry>("kalvento_charts_api")()->createHoursChart(spec);
    } catch (const platform::ModuleUnavailable& e) {
        // The detail goes to the log only; the label shows the general message.
        qWarning("kalvento_charts: %s", qPrintable(e.detail()));
        auto* label = new QLabel(AppTexts::componenteNoDisponible(AppearanceScope::current().languageCode()));
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("chartUnavailable"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        return label;
    }
}
