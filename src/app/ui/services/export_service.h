#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Saving generated PDFs where the user chooses.
class ExportService {
public:
    // Asks the user for a file to save to, proposing `defaultName`. Gives no
    // value when the user cancels; a returned path that already exists has
    // been confirmed for replacing by the user.
    using SavePathChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString defaultName)>;
    // Asks whether `path`, which exists, may be replaced.
    using ReplaceConfirmer = std::function<QCoro::Task<bool>(QWidget* parent, QString path)>;

    // Shows the save dialog, writes `bytes` to the chosen file (".pdf" added
    // when the name lacks it) and shows the green "saved" toast while
    // `context` is still open. Returns the written path. Fails with an
    // AppException: "Guardado cancelado por el usuario", "Ruta de guardado
    // vacia", or the file system's error when the file cannot be written.
    static QCoro::Task<QString> guardarPDFEnDispositivo(QByteArray bytes, QString fileName, QWidget* context);

    // The steps that talk to the user; tests replace them. An empty function
    // puts back the platform's save dialog or confirmation.
    static void setSavePathChooser(SavePathChooser chooser);
    static void setReplaceConfirmer(ReplaceConfirmer confirmer);

    // The platform's save dialog: a QFileDialog in save mode, which itself
    // asks before replacing an existing file.
    static QCoro::Task<std::optional<QString>> showSaveDialog(QWidget* parent, QString defaultName);
    static QCoro::Task<bool> askReplace(QWidget* parent, QString path);
};
