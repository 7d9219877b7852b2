#pragma once

#include "services/company_permissions.h"
#include "utils/identity_types.h"
#include "widgets/app_icons.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The company hub's tabs: which ones a user's rights open, their icons and
// labels, and the screen each one embeds.
namespace hubpages {

// The tab ids in display order that `permissions` open, among those whose
// screen `available` says is built; "workers" alone when none.
QStringList visibleTabs(const CompanyPermissions& permissions,
                        const std::function<bool(const QString& tabId)>& available);
// Whether the screen of a tab is part of this build.
bool tabBuilt(const QString& tabId);
AppIcon tabIcon(const QString& tabId);
// A supervisor sees the workers as a team and the records as supervision.
QString tabLabel(const QString& tabId, bool supervisor, const QString& lang);

// What the embedded screens report back to the hub.
struct PageCallbacks {
    std::function<void()> companySaved;
    std::function<void()> workersChanged;
    std::function<void()> countsChanged;
};

// The screen of `tabId` embedded, or a placeholder when it is not built.
QWidget* buildPage(const QString& tabId, const CompanyId& empresa, const QString& empresaNombre,
                   const PageCallbacks& callbacks, const QString& lang);

}  // namespace hubpages
