#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <optional>

namespace platform {
class PreferencesStore;
}

// The visual skin. Stored under "app_skin" by its storage id.
class SkinProvider : public QObject {
    Q_OBJECT

public:
    explicit SkinProvider(QObject* parent = nullptr, platform::PreferencesStore* store = nullptr);

    AppSkin skin() const { return skin_; }

    QCoro::Task<> loadSkin();
    // Choosing the skin in force changes nothing: no write, no signal.
    QCoro::Task<> setSkin(AppSkin skin);

    // The current skin's palette; screens of one company pass its colour.
    AppSkinPalette paletteFor(bool isDark, const std::optional<QColor>& accentOverride = std::nullopt) const;

signals:
    void changed();

private:
    platform::PreferencesStore& store() const;

    platform::PreferencesStore* store_ = nullptr;
    AppSkin skin_ = AppSkin::defaultSkin;
};
