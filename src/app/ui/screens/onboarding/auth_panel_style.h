#pragma once
// The look shared by the sign-in screen's framed panels (the e-mail check
// and the password reset): a rounded card named `objectName`, its title and
// its message.

#include "appearance/app_skin_palette.h"

#include <QLabel>
#include <QString>
#include <QWidget>

inline void styleAuthPanelFrame(QWidget* panel, const QString& objectName, QLabel* title, QLabel* message,
                                const AppSkinPalette& p)
{
    panel->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                             .arg(objectName, p.surface.name(), p.border.name()));
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; font-weight: 700; background: transparent; border: none;")
            .arg(p.textPrimary.name()));
    message->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; background: transparent; border: none;").arg(p.textPrimary.name()));
}
