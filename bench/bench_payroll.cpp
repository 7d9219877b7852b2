// The payroll period and its monthly close, each against a fair reference
// measured in the same run:
// - the calculation of one period for 1,000 workers with 22 records each, on
//   a file of 200,000 records, against a hand-written SQL sum per worker over
//   the same file and indexes: worker by worker as the report screen asks
//   (one indexed query each), and in one pass as the close does;
// - one worker PDF (22 rows), without and with the product logo, and as
//   the close draws it (a few workers' documents drawn together and cut
//   apart), against a bare QPdfWriter page drawing the rows' texts with the
//   same fonts, and against one drawing every text of the document (its
//   fonts then embed the same glyphs);
// - the monthly close of the 1,000 workers (calculation, one PDF each, the
//   summary PDF, the message built to its bytes; no SMTP transfer) against
//   its 1,000 PDFs drawn alone on every core, with the longest turn of the
//   event loop during the close (ui_gap_ms, and the UI thread's CPU time in
//   it: ui_gap_cpu_ms) and the most UI-thread CPU time in any one turn
//   (ui_turn_cpu_ms) as counters. Counters: the process's CPU seconds, the
//   cores it kept busy, and per PDF its waits (voluntary context switches:
//   a lock or a queue) and preemptions (other programs on the machine). A
//   close far above the all-cores reference, or with many waits per PDF,
//   is serialised somewhere; few cores with few waits is a busy machine.
// A brief smoke run uses 100 workers and 20,000 records;
// KALVENTO_BENCH_PAYROLL_WORKERS and KALVENTO_BENCH_PAYROLL_RECORDS override.
#include "bench_ratio.h"

#include "platform/mail/mail_message.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/value_codec.h"
#include "services/payroll/monthly_report_calculation_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/email_service.h"
#include "services/reports/report_format.h"
#include "services/reports/report_image_loader.h"
#include "services/reports/report_pdf_kit.h"
#include "services/reports/worker_report_pdf.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "texts/app_texts.h"
#include "utils/worker_identity.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <ctime>

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kRecordsPerWorker = 22;
const QString kCompany = QStringLiteral("E");
const PayrollPeriod kMarch{QDate(2026, 3, 1), QDate(2026, 3, 31), PayrollCycleConfig{}};

int g_workers = 1000;
int g_records = 200000;

QString workerId(int w)
{
    return QStringLiteral("w%1").arg(w, 4, 10, QLatin1Char('0'));
}

// A working day of March 2026 (Monday to Friday), k = 0..21.
QDate workingDay(int k)
{
    QDate d(2026, 3, 2);
    for (int n = 0; n < k;) {
        d = d.addDays(1);
        if (d.dayOfWeek() <= 5)
            ++n;
    }
    return d;
}

QVariantMap recordOf(const QString& worker, const QDate& day, int i)
{
    return {{"workerUid", worker},
            {"fecha", day.toString(Qt::ISODate)},
            {"horaEntrada", "08:00"},
            {"horaSalida", i % 5 == 0 ? "17:10" : "16:30"},
            {"horasReales", i % 5 == 0 ? 9.17 : 8.5},
            {"estado", i % 11 == 0 ? "pendiente" : "aprobado"},
            {"fueraDeZona", i % 13 == 0},
            {"entradaLatitud", 40.4168 + (i % 100) * 1e-4},
            {"entradaLongitud", -3.7038},
            {"salidaLatitud", 40.4170},
            {"salidaLongitud", -3.7040}};
}

// The company, its workers, their March and, to make up the store, the
// same workers' other months; signed in as the company's owner.
struct World {
    QTemporaryDir dir;
    QString file;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    QVariantMap company;

    World()
    {
        QElapsedTimer t;
        t.start();
        file = dir.filePath(QStringLiteral("payroll.db"));
        store = std::make_shared<cloud::SqliteDocumentStore>(file);
        db = cloud::Database::create(store);
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        platform::AccountUser u;
        u.uid = QStringLiteral("boss");
        u.emailVerified = true;
        accounts->user = u;

        company = {{"nombre", "Construcciones Norte"},
                   {"emailAdmin", "jefe@norte.test"},
                   {"ownerUid", "boss"},
                   {"colorHex", "#2563EB"},
                   {"reportLanguage", "es"},
                   {"nombreAdmin", "Marta"}};
        QList<cloud::WriteOp> ops;
        auto flush = [&](bool always) {
            if (ops.size() >= 2000 || (always && !ops.isEmpty())) {
                store->commitNow(ops);
                ops.clear();
            }
        };
        ops.append({cloud::WriteOp::Kind::Set, QStringLiteral("empresas/") + kCompany, company});
        for (int w = 0; w < g_workers; ++w) {
            ops.append({cloud::WriteOp::Kind::Set, QStringLiteral("empresas/E/trabajadores/") + workerId(w),
                        QVariantMap{{"nombre", QStringLiteral("Trabajador %1 Pérez").arg(w)},
                                    {"activo", true},
                                    {"categoria", w % 3 ? "Oficial" : "Peón"}}});
            flush(false);
        }
        int written = 0;
        for (int w = 0; w < g_workers; ++w)
            for (int k = 0; k < kRecordsPerWorker; ++k, ++written) {
                ops.append({cloud::WriteOp::Kind::Set,
                            QStringLiteral("empresas/E/registros/m%1").arg(written, 7, 10, QLatin1Char('0')),
                            recordOf(workerId(w), workingDay(k), written)});
                flush(false);
            }
        // The rest of the store: the same workers on the days before March.
        for (int i = 0; written < g_records; ++i, ++written) {
            const QDate day = QDate(2026, 2, 28).addDays(-(i / g_workers) % 700);
            ops.append({cloud::WriteOp::Kind::Set,
                        QStringLiteral("empresas/E/registros/o%1").arg(written, 7, 10, QLatin1Char('0')),
                        recordOf(workerId(i % g_workers), day, i)});
            flush(false);
        }
        flush(true);
        std::printf("dataset: %d workers, %d records (%d in the period) written in %.1f s\n", g_workers, written,
                    g_workers * kRecordsPerWorker, double(t.elapsed()) / 1000);
    }
};

World& world()
{
    static World w;
    return w;
}

// ---------------------------------------------------------------- period calculation

// Hand-written SQL: per worker the approved hours and the days worked of the
// period, on the store's own file and its day index.
void BM_Sql_PeriodSums(benchmark::State& state)
{
    World& w = world();
    sqlite3* raw = nullptr;
    sqlite3_open_v2(w.file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    cloud::SqliteDocumentStore::registerFunctions(raw);
    sqlite3_exec(raw, "PRAGMA cache_size=-32768; PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    const char* sql =
        "SELECT json_extract(data,'$.\"workerUid\"') AS w,"
        " sum(CASE WHEN json_extract(data,'$.\"estado\"')='aprobado' THEN json_extract(data,'$.\"horasReales\"') END),"
        " count(DISTINCT json_extract(data,'$.\"fecha\"'))"
        " FROM documents WHERE collection='registros' AND parent=?1"
        " AND kv_key(json_type(data,'$.\"fecha\"'),json_extract(data,'$.\"fecha\"')) BETWEEN ?2 AND ?3"
        " GROUP BY w";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(raw));
        sqlite3_close(raw);
        return;
    }
    const QByteArray parent = QByteArrayLiteral("empresas/E");
    const QByteArray lo = cloud::codec::sortKey(PayrollCycleService::dateKey(kMarch.startDate));
    const QByteArray hi = cloud::codec::sortKey(PayrollCycleService::dateKey(kMarch.endDate));
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, lo.constData(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, hi.constData(), int(hi.size()), SQLITE_STATIC);
        QHash<QString, QPair<double, int>> totals;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            totals.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                          {sqlite3_column_double(stmt, 1), sqlite3_column_int(stmt, 2)});
        sqlite3_reset(stmt);
        state.counters["workers"] = double(totals.size());
        benchmark::DoNotOptimize(totals);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

// The report screen's way: each worker's report on its own.
void BM_Calc_PerWorker(benchmark::State& state)
{
    World& w = world();
    MonthlyReportCalculationService calc(w.db);
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < g_workers; ++i) {
            const QVariantMap worker{{"id", workerId(i)}, {"nombre", QStringLiteral("Trabajador")}};
            const WorkerMonthlyReportResult r = testsupport::run(
                calc.calculateWorkerReport(w.company, kCompany, kMarch, workerId(i), std::nullopt, worker));
            total += r.totalHorasTrabajadas;
        }
        benchmark::DoNotOptimize(total);
    }
}

// The close's way: the period's records read once and shared out by worker.
void BM_Calc_CompanyPass(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        const cloud::QuerySnapshot records = testsupport::run(
            w.db->collection(QStringLiteral("empresas/E/registros"))
                .where(QStringLiteral("fecha"), QStringLiteral(">="), PayrollCycleService::dateKey(kMarch.startDate))
                .where(QStringLiteral("fecha"), QStringLiteral("<="), PayrollCycleService::dateKey(kMarch.endDate))
                .get());
        QHash<QString, QList<cloud::DocumentSnapshot>> byOwner;
        for (const cloud::DocumentSnapshot& doc : records.docs())
            byOwner[doc.data().value(QStringLiteral("workerUid")).toString()].append(doc);
        double total = 0;
        for (int i = 0; i < g_workers; ++i) {
            const QVariantMap worker{{"id", workerId(i)}, {"nombre", QStringLiteral("Trabajador")}};
            const QStringList keys = buildWorkerLookupKeys(workerId(i), std::nullopt);
            total += MonthlyReportCalculationService::calculateFromRecords(kCompany, kMarch, worker, keys,
                                                                           byOwner.value(workerId(i)))
                         .totalHorasTrabajadas;
        }
        benchmark::DoNotOptimize(total);
    }
}

// ---------------------------------------------------------------- worker PDF

WorkerReportPdf::Inputs pdfInputs()
{
    World& w = world();
    MonthlyReportCalculationService calc(w.db);
    const QVariantMap worker{
        {"id", workerId(1)}, {"nombre", QStringLiteral("Trabajador 1 Pérez")}, {"categoria", "Oficial"}};
    const WorkerMonthlyReportResult r =
        testsupport::run(calc.calculateWorkerReport(w.company, kCompany, kMarch, workerId(1), std::nullopt, worker));
    WorkerReportPdf::Inputs in;
    in.year = 2026;
    in.month = 3;
    in.diasTrabajados = r.diasTrabajados();
    in.colorHex = QStringLiteral("#2563EB");
    in.empresaNombre = QStringLiteral("Construcciones Norte");
    in.totalFacturadas = r.totalHorasTrabajadas;
    in.totalReales = r.totalHorasReales;
    in.fueraZona = r.fueraZona;
    in.idioma = QStringLiteral("es");
    in.registros = r.registros;
    in.categoria = r.categoria;
    in.workerNombre = r.workerName;
    return in;
}

void BM_WorkerPdf(benchmark::State& state)
{
    reportpdf::ensureFonts();
    const WorkerReportPdf::Inputs in = pdfInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkerReportPdf::render(in).size());
    state.counters["rows"] = double(in.registros.size());
}

// As the close draws it: with the product logo in the header.
void BM_WorkerPdf_Logo(benchmark::State& state)
{
    reportpdf::ensureFonts();
    WorkerReportPdf::Inputs in = pdfInputs();
    in.productLogo = ReportImageLoader::_cargarImagenAsset();
    qsizetype size = 0;
    for (auto _ : state) {
        size = WorkerReportPdf::render(in).size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["KB"] = double(size) / 1e3;
}

// As the close draws them: the product logo in the header, a few workers'
// documents drawn together (their fonts and logo embedded once) and cut
// apart. The figure is per document.
void BM_WorkerPdf_InClose(benchmark::State& state)
{
    reportpdf::ensureFonts();
    WorkerReportPdf::Inputs in = pdfInputs();
    in.productLogo = ReportImageLoader::_cargarImagenAsset();
    constexpr int kTogether = 25;
    QList<WorkerReportPdf::Inputs> inputs;
    for (int i = 0; i < kTogether; ++i) {
        inputs.append(in);
        inputs.last().workerNombre = QStringLiteral("Trabajador %1 Pérez").arg(i);
    }
    const reportpdf::ShapingScope shaping;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QList<QByteArray> pdfs = WorkerReportPdf::renderAll(inputs);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9 / kTogether);
        if (pdfs.size() != kTogether || pdfs.first().isEmpty()) {
            state.SkipWithError("the documents were not drawn");
            break;
        }
    }
}

// The same texts on one bare page with the same fonts: no layout, tiles,
// links or page flow.
[[gnu::noinline]] QByteArray barePage(const WorkerReportPdf::Inputs& in, const QFont& body, const QFont& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter p(&writer);
    p.setFont(title);
    p.drawText(QPointF(32, 50), in.empresaNombre);
    p.drawText(QPointF(32, 80), in.workerNombre);
    p.setFont(body);
    p.drawText(QPointF(32, 110), QString::number(in.totalFacturadas, 'f', 2));
    p.drawText(QPointF(160, 110), QString::number(in.totalReales, 'f', 2));
    p.drawText(QPointF(300, 110), QString::number(in.diasTrabajados));
    qreal y = 140;
    for (const ReportRecordRow& row : in.registros) {
        p.drawText(QPointF(32, y), row.value(QStringLiteral("fecha")).toString());
        p.drawText(QPointF(120, y), row.value(QStringLiteral("horaEntrada")).toString());
        p.drawText(QPointF(200, y), row.value(QStringLiteral("horaSalida")).toString());
        p.drawText(QPointF(280, y), QString::number(row.value(QStringLiteral("horasTrabajadas")).toDouble(), 'f', 2));
        p.drawText(QPointF(360, y), row.value(QStringLiteral("estado")).toString());
        y += 16;
    }
    p.end();
    return bytes;
}

void BM_BarePdfPage(benchmark::State& state)
{
    reportpdf::ensureFonts();
    const WorkerReportPdf::Inputs in = pdfInputs();
    const QFont body = reportpdf::font(9), title = reportpdf::font(16, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(barePage(in, body, title).size());
}

// Every text the worker document draws, in the font it draws it with
// (worker_report_pdf.cpp), each page's header and footer on both of its
// pages: what a bare page must embed to hold the document's text.
QList<std::pair<QString, QFont>> documentTexts(const WorkerReportPdf::Inputs& in)
{
    using reportpdf::font;
    QList<std::pair<QString, QFont>> t;
    const QString period = ReportFormat::_nombreMes(in.month, in.idioma) + QLatin1Char(' ') + QString::number(in.year);
    for (int page = 1; page <= 2; ++page) {
        t.append({QStringLiteral("Informe mensual de horas"), font(10)});
        t.append({period, font(15, true)});
        t.append({QStringLiteral("TOTAL HORAS TRABAJADAS %1 - %2").arg(ReportFormat::_fmtH(in.totalFacturadas),
                                                                       in.workerNombre),
                  font(8.5, true)});
        t.append({QStringLiteral("Pág. %1 / 2").arg(page), font(9)});
    }
    t.append({in.workerNombre, font(16, true)});
    t.append({in.empresaNombre, font(9)});
    t.append({in.categoria.isEmpty() ? QStringLiteral("-") : in.categoria, font(9)});
    for (const QString& v : {QString::number(in.diasTrabajados), ReportFormat::_fmtH(in.totalFacturadas),
                             ReportFormat::_fmtH(in.totalReales), QStringLiteral("%1 d").arg(in.fueraZona)})
        t.append({v, font(16, true)});
    for (const char* label : {"Días trabajados", "Horas facturadas", "Real", "Fuera zona"})
        t.append({QString::fromUtf8(label), font(8)});
    t.append({QStringLiteral("Detalle por día"), font(13, true)});
    for (const char* h : {"Fecha", "Entrada", "Salida", "Fact.", "Real", "Zona", "GPS"})
        t.append({QString::fromLatin1(h), font(9, true)});
    for (const ReportRecordRow& row : in.registros) {
        t.append({ReportFormat::_formatFecha(row.value(QStringLiteral("fecha"))), font(9)});
        t.append({ReportFormat::_hora(row.value(QStringLiteral("horaEntrada"))), font(9)});
        t.append({ReportFormat::_hora(row.value(QStringLiteral("horaSalida"))), font(9)});
        t.append({ReportFormat::_fmtH(row.value(QStringLiteral("horasTrabajadas")).toDouble()), font(9)});
        t.append({ReportFormat::_fmtH(row.value(QStringLiteral("horasReales")).toDouble()), font(9)});
        t.append({row.value(QStringLiteral("fueraDeZona")).toInt() == 1 ? QStringLiteral("Fuera") : QStringLiteral("Dentro"),
                  font(9, true)});
        t.append({QStringLiteral("E"), font(9, true)});
        t.append({QStringLiteral("S"), font(9, true)});
    }
    for (const QString& item : {QStringLiteral("Leyenda:"), QStringLiteral("Fact. = Horas Facturadas,"),
                                QStringLiteral("Real = Horas reales,"), QStringLiteral("Dentro = dentro de zona,"),
                                QStringLiteral("Fuera = fuera de zona,"), AppTexts::leyendaSinUbicacion(QStringLiteral("es")),
                                QStringLiteral("E = Entrada,"), QStringLiteral("S = Salida")})
        t.append({item, font(7.5)});
    return t;
}

// The same texts as the document, every one of them, on one bare page in
// their fonts: the fonts embedded hold the document's glyphs, and only the
// layout (bands, tiles, links, rules, the page flow) is left out.
[[gnu::noinline]] QByteArray bareTextsPage(const QList<std::pair<QString, QFont>>& texts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter p(&writer);
    qreal x = 32, y = 40;
    for (const auto& [text, f] : texts) {
        p.setFont(f);
        p.drawText(QPointF(x, y), text);
        y += 12;
        if (y > 800) {
            y = 40;
            x += 180;
        }
    }
    p.end();
    return bytes;
}

void BM_BarePdfPage_AllTexts(benchmark::State& state)
{
    reportpdf::ensureFonts();
    const QList<std::pair<QString, QFont>> texts = documentTexts(pdfInputs());
    for (auto _ : state)
        benchmark::DoNotOptimize(bareTextsPage(texts).size());
    state.counters["texts"] = double(texts.size());
}

// The documents measured, written to the folder named by
// KALVENTO_SCREENSHOT_DIR, to look at.
void writeDocuments(const QString& folder)
{
    reportpdf::ensureFonts();
    WorkerReportPdf::Inputs in = pdfInputs();
    const auto write = [&folder](const char* name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    };
    write("bench_worker.pdf", WorkerReportPdf::render(in));
    write("bench_bare_page.pdf", barePage(in, reportpdf::font(9), reportpdf::font(16, true)));
    write("bench_bare_texts_page.pdf", bareTextsPage(documentTexts(in)));
    in.productLogo = ReportImageLoader::_cargarImagenAsset();
    write("bench_worker_logo.pdf", WorkerReportPdf::render(in));
    // The next document on the thread, drawn from the texts and the logo
    // the first one left: it must look the same.
    write("bench_worker_logo_next.pdf", WorkerReportPdf::render(in));
}

double processCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Context switches of the whole process: voluntary ones are waits (a lock,
// a queue, a file), involuntary ones other programs taking the core.
std::pair<long, long> processSwitches()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {r.ru_nvcsw, r.ru_nivcsw};
}

// The close's documents alone: as many worker PDFs as the close draws, on
// every core, with nothing else around them (no calculation, files or
// message). What the close can reach on this machine at this moment.
void BM_WorkerPdfs_AllCores(benchmark::State& state)
{
    reportpdf::ensureFonts();
    WorkerReportPdf::Inputs in = pdfInputs();
    in.productLogo = ReportImageLoader::_cargarImagenAsset();
    const int threads = QThread::idealThreadCount();
    const double cpuBefore = processCpuSeconds();
    const auto switchesBefore = processSwitches();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        std::atomic<int> next{0};
        const auto draw = [&] {
            const reportpdf::ShapingScope shaping;
            for (int i = next++; i < g_workers; i = next++)
                benchmark::DoNotOptimize(WorkerReportPdf::render(in).size());
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(draw);
        draw();
        for (std::thread& t : pool)
            t.join();
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const auto switches = processSwitches();
    const double pdfs = double(g_workers) * double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["cores"] = cpu / (double(wall.nsecsElapsed()) / 1e9);
    state.counters["waits/pdf"] = double(switches.first - switchesBefore.first) / pdfs;
    state.counters["preempt/pdf"] = double(switches.second - switchesBefore.second) / pdfs;
}

// ---------------------------------------------------------------- monthly close

// CPU time the calling thread has used, in nanoseconds.
qint64 uiThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void BM_MonthlyClose(benchmark::State& state)
{
    World& w = world();
    EmailService::Dependencies deps;
    deps.database = w.db;
    deps.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.account = QStringLiteral("mailer@kalvento.test");
        s.password = QStringLiteral("pw");
        co_return s;
    };
    qsizetype messageBytes = 0;
    // The message is built to the bytes the server would receive; nothing
    // leaves the machine.
    deps.transport = [&messageBytes](const platform::SmtpSettings&, const platform::MailMessage& m) {
        messageBytes = platform::mime::buildMessage(m).size();
        return QStringLiteral("250 OK");
    };
    deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
    EmailService mailer(deps);
    int sent = 0;
    // The process's CPU time next to the wall time: a close that waits on a
    // lock uses few cores however many are free; one on a busy machine gets
    // few cores to use.
    const double cpuBefore = processCpuSeconds();
    const auto switchesBefore = processSwitches();
    // The UI loop's longest gap during the close: a timer that should tick
    // every 5 ms, as a screen's animation would.
    qint64 longestGapNs = 0;
    // The UI thread's own CPU time in that gap: near the gap, it is work of
    // the close on the UI thread; near zero, the thread waited for a core.
    qint64 longestGapCpuNs = 0;
    // The busiest turn, which on a loaded machine need not be the longest:
    // a turn of the close's own work can hide behind a wait for a core.
    qint64 busiestTurnCpuNs = 0;
    qint64 cpuAtTick = uiThreadCpuNs();
    long ticks = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    const auto turnEnded = [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        const qint64 cpu = uiThreadCpuNs();
        if (gap > longestGapNs) {
            longestGapNs = gap;
            longestGapCpuNs = cpu - cpuAtTick;
        }
        busiestTurnCpuNs = std::max(busiestTurnCpuNs, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.restart();
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        turnEnded();
        ++ticks;
    });
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        sinceTick.start();
        cpuAtTick = uiThreadCpuNs();
        tick.start();
        const ReportSendOutcome o = testsupport::run(mailer._enviarReporteEmpresaPorPeriodo(kCompany, kMarch));
        // The stretch from the last tick to the close's end is a turn too.
        turnEnded();
        sent = o.reportsSent;
        tick.stop();
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    state.counters["pdfs"] = sent;
    state.counters["MB"] = double(messageBytes) / 1e6;
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["cores"] = cpu / seconds;
    state.counters["ui_gap_ms"] = double(longestGapNs) / 1e6;
    state.counters["ui_gap_cpu_ms"] = double(longestGapCpuNs) / 1e6;
    state.counters["ui_turn_cpu_ms"] = double(busiestTurnCpuNs) / 1e6;
    const auto switches = processSwitches();
    const double pdfs = double(std::max(1, sent)) * double(state.iterations());
    // The UI timer's own sleeps are not waits of the close.
    state.counters["waits/pdf"] = double(switches.first - switchesBefore.first - ticks) / pdfs;
    state.counters["preempt/pdf"] = double(switches.second - switchesBefore.second) / pdfs;
}

BENCHMARK(BM_Sql_PeriodSums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calc_PerWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calc_CompanyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePdfPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePdfPage_AllTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPdf_Logo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerPdf_InClose)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WorkerPdfs_AllCores)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MonthlyClose)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0)
            smoke = true;
    g_workers = smoke ? 100 : 1000;
    g_records = smoke ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_PAYROLL_WORKERS"); n > 0)
        g_workers = n;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_PAYROLL_RECORDS"); n > 0)
        g_records = n;
    if (const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !out.isEmpty())
        writeDocuments(out);
    return runBenchmarksWithRatios(argc, argv,
                                   std::vector<std::pair<std::string, std::string>>{
                                       {"BM_Calc_PerWorker", "BM_Sql_PeriodSums"},
                                       {"BM_Calc_CompanyPass", "BM_Sql_PeriodSums"},
                                       {"BM_WorkerPdf", "BM_BarePdfPage"},
                                       {"BM_WorkerPdf_Logo", "BM_BarePdfPage"},
                                       {"BM_WorkerPdf_InClose", "BM_BarePdfPage"},
                                       {"BM_WorkerPdf", "BM_BarePdfPage_AllTexts"},
                                       {"BM_WorkerPdf_Logo", "BM_BarePdfPage_AllTexts"},
                                       {"BM_MonthlyClose", "BM_WorkerPdfs_AllCores"},
                                   });
}
