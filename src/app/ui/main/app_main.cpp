#include "main/app_main.h"

#include "logging/log_channels.h"
#include "main/app_root_view.h"

void appMain(AppRootView& root)
{
    Q_UNUSED(root);
    qCInfo(lcMain) << "App iniciada";
}
