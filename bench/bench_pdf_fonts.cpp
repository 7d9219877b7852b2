// A one-page PDF built the way every generated report is (its text theme
// asked from the PDF font service, then a page of text), against the same
// page drawn with a font that is already loaded, in the same run. The gap is
// what the font service costs each document.
#include "bench_ratio.h"

#include "pdf/pdf_font_service.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

void drawPage(const QFont& body, const QFont& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter p(&writer);
    p.setFont(title);
    p.drawText(QPointF(40, 60), QStringLiteral("Informe de registros"));
    p.setFont(body);
    for (int line = 0; line < 30; ++line)
        p.drawText(QPointF(40, 100 + line * 16),
                   QStringLiteral("%1  Entrada 08:0%2  Salida 17:3%2  Horas 9,5  Oficina central")
                       .arg(line + 1)
                       .arg(line % 10));
    p.end();
    benchmark::DoNotOptimize(bytes.size());
}

void BM_PageWithLoadedFont(benchmark::State& state)
{
    const PdfTextTheme theme = QCoro::waitFor(PdfFontService::buildUnicodeTheme());
    const QFont body = theme.font(10);
    const QFont title = theme.font(16, true);
    for (auto _ : state)
        drawPage(body, title);
}
BENCHMARK(BM_PageWithLoadedFont)->Unit(benchmark::kMillisecond);

void BM_ReportPage(benchmark::State& state)
{
    for (auto _ : state) {
        const PdfTextTheme theme = QCoro::waitFor(PdfFontService::buildUnicodeTheme());
        drawPage(theme.font(10), theme.font(16, true));
    }
}
BENCHMARK(BM_ReportPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarksWithRatios(
        argc, argv, std::vector<std::pair<std::string, std::string>>{{"BM_ReportPage", "BM_PageWithLoadedFont"}});
}
