#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QString>

#include <functional>

class AppCard;

// One person on the administrators' list: the photo (or the role's glyph on
// `highlight`), the name, a second line, a state chip and, when `action` is
// given, a red text button that runs it.
AppCard* adminRowCard(const QString& title, const QString& subtitle, const QString& actionLabel,
                      std::function<void()> action, const QString& status, AppIcon icon, const QString& fotoUrl,
                      const QColor& highlight);
