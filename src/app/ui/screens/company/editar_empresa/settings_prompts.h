#pragma once

#include "appearance/app_skin_palette.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

// The questions the company settings put to the user on top of the form.
namespace settings_prompts {

// The chosen logo file shown on a sheet before it is used; true on "Usar
// esta", false when the file is gone or the sheet was closed.
QCoro::Task<bool> previewLogo(QWidget* context, QString path, bool darkVariant, AppSkinPalette pal, bool dark,
                              QString lang);
// The company's colour picked in a dialog; nothing when it was closed.
QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor current, QColor acceptFill, QString lang);

}  // namespace settings_prompts
