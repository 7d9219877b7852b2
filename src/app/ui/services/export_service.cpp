#include "services/export_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "widgets/toast_service.h"

#include <qcoro/qcorosignal.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

ExportService::SavePathChooser& chooserSlot()
{
    static ExportService::SavePathChooser chooser;
    return chooser;
}

ExportService::ReplaceConfirmer& confirmerSlot()
{
    static ExportService::ReplaceConfirmer confirmer;
    return confirmer;
}

}  // namespace

void ExportService::setSavePathChooser(SavePathChooser chooser)
{
    chooserSlot() = std::move(chooser);
}

void ExportService::setReplaceConfirmer(ReplaceConfirmer confirmer)
{
    confirmerSlot() = std::move(confirmer);
}

QCoro::Task<std::optional<QString>> ExportService::showSaveDialog(QWidget* parent, QString defaultName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                                   AppTexts::guardarPdf(AppearanceScope::current().languageCode()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    // Proposed in the user's documents folder unless the name carries a folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(defaultName).isRelative())
        dialog->setDirectory(documents);
    dialog->selectFile(defaultName);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The answer is taken when the dialog finishes, as showing it may already
    // run events that finish it. The dialog is deleted only after the await:
    // one deleting itself on close could drop the signal the await waits for.
    struct Answer {
        bool done = false;
        bool accepted = false;
        QString file;
    };
    auto answer = std::make_shared<Answer>();
    QFileDialog* raw = dialog.data();
    QObject::connect(raw, &QDialog::finished, raw, [answer, raw](int result) {
        answer->done = true;
        answer->accepted = result == QDialog::Accepted;
        answer->file = raw->selectedFiles().value(0);
    });
    dialog->open();
    if (!answer->done && dialog)
        co_await qCoro(raw, &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    if (!answer->accepted)
        co_return std::nullopt;
    // A copy: the answer is shared with the dialog's handler.
    co_return QString(answer->file);
}

QCoro::Task<bool> ExportService::askReplace(QWidget* parent, QString path)
{
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, AppTexts::guardarPdf(AppearanceScope::current().languageCode()),
        AppTexts::archivoYaExiste(AppearanceScope::current().languageCode(), QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, parent ? parent->window() : nullptr);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    auto answer = std::make_shared<std::optional<int>>();
    QMessageBox* raw = box.data();
    QObject::connect(raw, &QDialog::finished, raw, [answer](int result) { *answer = result; });
    box->open();
    if (!*answer && box)
        co_await qCoro(raw, &QDialog::finished);
    if (box)
        box->deleteLater();
    co_return answer->value_or(QMessageBox::No) == QMessageBox::Yes;
}

QCoro::Task<QString> ExportService::guardarPDFEnDispositivo(QByteArray bytes, QString fileName, QWidget* context)
{
    QPointer<QWidget> view = context;

    const auto chooser = chooserSlot() ? chooserSlot() : SavePathChooser(&ExportService::showSaveDialog);
    const std::optional<QString> chosen = co_await chooser(view.data(), fileName);
    if (!chosen)
        throw AppException(&AppTexts::guardadoCancelado);

    QString path = chosen->trimmed();
    if (path.isEmpty())
        throw AppException(&AppTexts::rutaGuardadoVacia);
    if (!path.toLower().endsWith(QLatin1String(".pdf"))) {
        path += QStringLiteral(".pdf");
        // The dialog only confirmed the name as typed; the file we now aim
        // at is another one and must not be replaced unasked.
        if (QFileInfo::exists(path)) {
            const auto confirmer = confirmerSlot() ? confirmerSlot() : ReplaceConfirmer(&ExportService::askReplace);
            const bool replace = co_await confirmer(view.data(), path);
            if (!replace)
                throw AppException(&AppTexts::guardadoCancelado);
        }
    }

    // Written to a temporary file and renamed over the target once flushed,
    // so a failed write never leaves half a document under the chosen name.
    // The file system's own message names the file: it goes to the log.
    QSaveFile file(path);
    const auto failed = [&path](const QString& why) {
        return AppException(&AppTexts::archivoNoGuardado, {}, path + QStringLiteral(": ") + why);
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw failed(error);
    }
    if (!file.commit())
        throw failed(file.errorString());
    qCInfo(logChannel("ExportService")) << "PDF guardado en" << path;

    if (view && view->isVisible()) {
        const QString lang = AppearanceScope::current().languageCode();
        ToastService::show(view, AppTexts::pdfGuardado(lang), joinTextFragments(AppTexts::ubicacionArchivo(lang), path),
                           BrandColors::success, ToastService::defaultDuration, AppIcon::check);
    }
    co_return path;
}
