#pragma once

#include "support/async_test.h"

#include "providers/appearance_scope.h"

#include <QApplication>
#include <QPalette>
#include <QVariantAnimation>

namespace testsupport {

// Waits until a change of brightness has reached the standard controls: the
// application's page colour is `pageBackground` and the scope's blend has
// ended, however long the blend took on a busy machine.
inline bool waitForThemeBlend(const QColor& pageBackground)
{
    return waitUntil([&] {
        if (qApp->palette().color(QPalette::Window) != pageBackground)
            return false;
        for (auto* blend : AppearanceScope::current().findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
            if (blend->state() == QAbstractAnimation::Running)
                return false;
        return true;
    });
}

}  // namespace testsupport
