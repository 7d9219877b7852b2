/*
 * Sends every image choice through one replaceable function kept in a static, which starts as Qt's
 * file dialog opened on the Pictures folder.
 */
#include "widgets/image_file_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace {

QString systemDialog(QWidget* context, const QString& title)
{
    // Qt returns a null string when the user cancels.
    return QFileDialog::getOpenFileName(context, title,
                                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                        QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
}

ImageFilePicker::Picker& current()
{
    static ImageFilePicker::Picker picker = systemDialog;
    return picker;
}

}  // namespace

QString ImageFilePicker::pick(QWidget* context, const QString& title)
{
    return current()(context, title);
}

void ImageFilePicker::setPicker(Picker picker)
{
    // An empty function restores the system dialog, so pick() always has something to call.
    current() = picker ? std::move(picker) : Picker(systemDialog);
}
