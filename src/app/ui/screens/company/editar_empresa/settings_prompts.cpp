/*
 * Asks the user about a logo or a colour and hands back the answer as a task to await. The logo
 * question reads as no whenever it can't be shown.
 */
#include "screens/company/editar_empresa/settings_prompts.h"

#include "appearance/app_skin_palette.h"
#include "navigation/navigator.h"
#include "screens/company/editar_empresa/logo_preview_sheet.h"
#include "texts/app_texts.h"
#include "widgets/color_picker.h"

#include <QFileInfo>
#include <QVariant>

namespace settings_prompts {

// The arguments are taken by value so that the coroutine owns them while it waits.
QCoro::Task<bool> previewLogo(QWidget* context, QString path, bool darkVariant, AppSkinPalette pal, bool dark,
                              QString lang)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return false;
    Navigator* nav = Navigator::of(context);
    if (!nav)
        co_return false;
    // Created only once a navigator is found, so no sheet is left without an owner.
    auto* sheet = new LogoPreviewSheet(path, darkVariant, pal, dark, lang);
    const QVariant answer = co_await nav->showBottomSheet(sheet);
    // Only a real bool counts; an invalid answer means no.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

// Not a coroutine itself: it passes on the picker's own task.
QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor current, QColor acceptFill, QString lang)
{
    ColorPicker::DialogLook look;
    look.title = AppTexts::colorEmpresa(lang);
    look.hexField = false;
    look.acceptText = AppTexts::ok(lang);
    look.acceptFill = acceptFill;
    look.areaWidth = 300;
    return ColorPicker::pickColor(context, current, std::move(look));
}

}  // namespace settings_prompts
