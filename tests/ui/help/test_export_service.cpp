/*
 * Checks how a finished PDF reaches the disk: cleaning up the chosen path, adding the extension,
 * asking before replacing, the failure messages and the success toast. The fixture swaps both
 * dialog steps for lambdas that answer at once and record what they were asked, and files go to a
 * temporary folder. The two tests at the end show the real Qt dialogs instead and answer them from
 * a timer while the call under test is waiting.
 */
#include "services/export_service.h"

#include "errors/app_exception.h"
#include "support/async_test.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Gives empty bytes for a file that cannot be opened, so the tests compare with non-empty contents
// to tell a missing file from a written one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT macros need it. The data is flushed when f is closed on leaving the
// function.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class ExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // Both installed lambdas capture the fixture, so they are dropped before it is destroyed.
        ExportService::setSavePathChooser({});
        ExportService::setReplaceConfirmer({});
    }

    // The dialog step answers `answer` and records what it was offered.
    void chooseReturns(std::optional<QString> answer)
    {
        ExportService::setSavePathChooser(
            [this, answer](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
                offeredName = name;
                ++dialogs;
                co_return answer;
            });
    }
    // The paths add up in askedToReplace over the whole test, so an empty list proves that the
    // question was never put.
    void confirmReplaceReturns(bool yes)
    {
        ExportService::setReplaceConfirmer([this, yes](QWidget*, QString path) -> QCoro::Task<bool> {
            askedToReplace << path;
            co_return yes;
        });
    }
    // Runs the save to its end and returns the path written. An AppException passes through, which
    // failureOf() relies on.
    QString save(const QByteArray& bytes = "%PDF-1.4 test", QWidget* context = nullptr)
    {
        return testsupport::run(
            ExportService::guardarPDFEnDispositivo(bytes, QStringLiteral("Kalvento_Help_Support_Guide.pdf"), context));
    }
    QString failureOf(QWidget* context = nullptr)
    {
        try {
            save("%PDF", context);
        } catch (const AppException& e) {
            return e.message();
        }
        // A marker no real message uses, so a save that wrongly succeeds shows up as a readable
        // mismatch.
        return QStringLiteral("<no failure>");
    }
    QString p(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    QString offeredName;
    int dialogs = 0;
    QStringList askedToReplace;
};

}  // namespace

TEST_F(ExportServiceTest, ChosenNameGetsPdfExtensionOnlyWhenItLacksIt)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The check for the extension ignores case, and only .pdf counts: "notas.txt" keeps its own
    // ending and becomes "notas.txt.pdf". Quotes and backslashes have to reach the file name
    // unchanged.
    const Case cases[] = {
        {"Informe", "Informe.pdf"},
        {"Informe.PDF", "Informe.PDF"},
        {"Informe.pdf", "Informe.pdf"},
        {"notas.txt", "notas.txt.pdf"},
        {"con \"comillas\" y \\ barra", "con \"comillas\" y \\ barra.pdf"},
    };
    for (const auto& c : cases) {
        // The surrounding blanks and line break must be trimmed, or the path would not match the
        // expected file.
        chooseReturns(QStringLiteral("  ") + p(c.chosen) + QStringLiteral("\n"));
        const QString path = save("%PDF-bytes");
        EXPECT_EQ(path, p(c.written)) << c.chosen;
        EXPECT_EQ(readAll(path), QByteArray("%PDF-bytes")) << c.chosen;
    }
    EXPECT_EQ(offeredName, QStringLiteral("Kalvento_Help_Support_Guide.pdf"));
}

TEST_F(ExportServiceTest, CancelAndEmptyPathFailWithTheirSentencesAndWriteNothing)
{
    chooseReturns(std::nullopt);
    EXPECT_EQ(failureOf(), QStringLiteral("Guardado cancelado por el usuario"));
    // Blanks alone trim down to nothing, which is a failure of its own and not a cancel.
    chooseReturns(QStringLiteral("   "));
    EXPECT_EQ(failureOf(), QStringLiteral("Ruta de guardado vacia"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The save dialog only saw "Informe", which does not exist, so it had no reason to ask about
// "Informe.pdf". The service has to ask once it has added the extension.
TEST_F(ExportServiceTest, ExistingFileReachedByAddingTheExtensionIsReplacedOnlyWhenConfirmed)
{
    writeFile(p("Informe.pdf"), "old");
    chooseReturns(p("Informe"));

    confirmReplaceReturns(false);
    // Answering no ends with the same sentence as cancelling the dialog, and the old content
    // stays.
    EXPECT_EQ(failureOf(), QStringLiteral("Guardado cancelado por el usuario"));
    EXPECT_EQ(readAll(p("Informe.pdf")), QByteArray("old"));
    // The question names the final path, extension included.
    EXPECT_EQ(askedToReplace, QStringList {p("Informe.pdf")});

    confirmReplaceReturns(true);
    EXPECT_EQ(save("new"), p("Informe.pdf"));
    EXPECT_EQ(readAll(p("Informe.pdf")), QByteArray("new"));
}

TEST_F(ExportServiceTest, PathConfirmedByTheDialogIsNotAskedAgain)
{
    writeFile(p("Informe.pdf"), "old");
    chooseReturns(p("Informe.pdf"));
    // Set up as a trap: if the question were put, the no would make save() throw and the old
    // content would remain.
    confirmReplaceReturns(false);
    EXPECT_EQ(save("new"), p("Informe.pdf"));
    EXPECT_TRUE(askedToReplace.isEmpty());
    EXPECT_EQ(readAll(p("Informe.pdf")), QByteArray("new"));
}

TEST_F(ExportServiceTest, UnwritablePathFailsWithTheFileSystemError)
{
    chooseReturns(p("no/such/folder/Informe.pdf"));
    const QString failure = failureOf();
    // The wording comes from the file system and varies by platform, so the test only asks for
    // some message.
    EXPECT_NE(failure, QStringLiteral("<no failure>"));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(QFile::exists(p("no/such/folder/Informe.pdf")));
}

TEST_F(ExportServiceTest, SuccessShowsTheGreenToastOnlyWhileTheCallerIsOpen)
{
    QWidget window;
    window.resize(400, 600);
    window.show();
    chooseReturns(p("guia"));
    const QString path = save("%PDF", &window);
    ToastView* toast = ToastService::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->color(), QColor::fromRgba(0xFF22C55E));
    EXPECT_TRUE(toast->message().endsWith(QLatin1Char(' ') + path));
    // Taken away so that the check further down does not read this first toast.
    toast->remove();

    QWidget closed;  // never shown
    chooseReturns(p("guia2"));
    save("%PDF", &closed);
    ToastView* after = ToastService::current();
    // Another toast may be current; what matters is that none announces the second file.
    EXPECT_TRUE(after == nullptr || !after->message().contains(QStringLiteral("guia2")));
    // A hidden caller costs only the toast, not the file.
    EXPECT_TRUE(QFile::exists(p("guia2.pdf")));
}

TEST(ExportServiceDialog, SaveDialogProposesTheNameAsksBeforeReplacingAndReportsCancel)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elegido.pdf"));
    // Answers the dialog once it is shown: accepts `path`, or cancels when empty.
    auto answer = [](const QString& path, QString* offered, bool* confirmsOverwrite) {
        // Polls until the dialog is up: it may open a few event-loop turns
        // after the call, later still on a loaded machine.
        auto* poll = new QTimer();
        // The lambda captures by copy and runs on each tick, so the counter lives behind a shared
        // pointer to keep its value between ticks.
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [=] {
            // The service does not hand out its dialog, so it is looked for among the
            // application's top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    // Stopped before the dialog is answered, so no later tick can answer it twice.
                    poll->stop();
                    poll->deleteLater();
                    *offered = dialog->selectedFiles().value(0);
                    *confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
                    if (path.isEmpty()) {
                        dialog->reject();
                    } else {
                        dialog->selectFile(path);
                        // QFileDialog declares accept() as protected while QDialog has it public.
                        // The call is virtual, so the file dialog's own version still runs.
                        static_cast<QDialog*>(dialog)->accept();
                    }
                    return;
                }
            }
            // At 10 ms a tick this gives up after about five seconds.
            if (++*tries > 500) {
                poll->stop();
                poll->deleteLater();
                ADD_FAILURE() << "no save dialog shown";
                // Ends the wait for an answer rather than hanging the run.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QFileDialog*>(w))
                        dialog->reject();
                }
            }
        });
        poll->start(10);
    };
    QString offered;
    bool confirms = false;
    // Armed before the call, because run() does not return until the dialog has been answered. The
    // two locals are written through pointers and have to outlive the poll.
    answer(target, &offered, &confirms);
    const auto chosen = testsupport::run(ExportService::showSaveDialog(nullptr, QStringLiteral("Guia.pdf")));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, target);
    EXPECT_TRUE(offered.endsWith(QStringLiteral("/Guia.pdf"))) << offered.toStdString();
    EXPECT_TRUE(confirms);

    // An empty path makes the helper reject the dialog, which must come back as no value.
    answer(QString(), &offered, &confirms);
    EXPECT_FALSE(testsupport::run(ExportService::showSaveDialog(nullptr, QStringLiteral("Guia.pdf"))).has_value());
}

TEST(ExportServiceDialog, ReplaceQuestionDefaultsToNoAndHonoursTheAnswer)
{
    for (auto button : {QMessageBox::Yes, QMessageBox::No}) {
        // Same polling as in the save dialog test, started before the question because run() waits
        // for its answer.
        auto* poll = new QTimer();
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [=] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    poll->stop();
                    poll->deleteLater();
                    // Pressing Enter without reading must keep the existing file.
                    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                    box->button(button)->click();
                    return;
                }
            }
            if (++*tries > 500) {
                poll->stop();
                poll->deleteLater();
                ADD_FAILURE() << "no question shown";
                // Rejects any message box still around, so the run ends with a failure instead of
                // waiting for ever.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(w))
                        box->reject();
                }
            }
        });
        poll->start(10);
        const bool replace = testsupport::run(ExportService::askReplace(nullptr, QStringLiteral("/tmp/x.pdf")));
        EXPECT_EQ(replace, button == QMessageBox::Yes);
    }
}
