#pragma once

#include "widgets/app_dialog.h"

#include <qcoro/qcorotask.h>

class QLineEdit;

// Yes/no questions on the dialog card. The typed form enables its confirm
// button only once the person has typed `requiredText` exactly (for
// deletions that cannot be undone).
namespace ConfirmDialog {

struct Options {
    QString title;
    QString message;
    // Empty: "Confirmar" / "Cancelar" in the current language.
    QString confirmText;
    QString cancelText;
    // The confirm button in the error colour.
    bool destructive = false;
    // When not empty, the text to type before confirming.
    QString requiredText;
    // Label over the typing field (e.g. "Escribe ELIMINAR para confirmar").
    QString requiredLabel;
    // The confirm button's fill; invalid: the primary colour, or the error
    // colour when `destructive`.
    QColor confirmColor;
    // A tinted panel under the message (what the action will do), in
    // `noticeColor`; none when empty.
    QString notice;
    QColor noticeColor;
    // False: the confirm button stays disabled whatever is typed (nothing to do).
    bool confirmAllowed = true;
};

// The dialog itself, for tests and custom hosting.
AppDialog* create(const Options& options);
// The typing field of a dialog made by create() (null without one).
QLineEdit* typedField(AppDialog* dialog);

// True only when the person confirmed; dismissal and Cancel give false.
QCoro::Task<bool> ask(QWidget* context, Options options);

}  // namespace ConfirmDialog
