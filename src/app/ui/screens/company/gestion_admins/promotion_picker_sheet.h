#pragma once

#include "appearance/app_skin_palette.h"
#include "services/admin_role_service.h"

#include <QList>
#include <QWidget>

// The sheet listing the workers that may be promoted to supervisor; a tap
// closes it with the worker's id.
class PromotionPickerSheet : public QWidget {
public:
    PromotionPickerSheet(const QList<PromotionWorker>& candidates, const AppSkinPalette& p, bool dark);
};
