#pragma once

#include "widgets/app_card.h"

#include <QString>

#include <functional>
#include <optional>

class AppIconView;
class QAbstractButton;
class QLabel;
struct AppSkinPalette;

// The logos card: the recommended sizes, one slot per variant (a header
// over a tile that picks a file, with a badge that removes the logo) and a
// note on when a chosen logo is stored. It keeps each variant's logo as the
// form has it until the screen's full save stores it.
class LogoCard : public AppCard {
    Q_OBJECT

public:
    explicit LogoCard(QWidget* parent);

    enum class Shows { prompt, logo, loading, error };
    QAbstractButton* tile(bool isDark) const;
    Shows shows(bool isDark) const;

    struct Logo {
        // A chosen file's working copy, not stored yet.
        std::optional<QString> localPath;
        std::optional<QString> url;
        bool eliminado = false;
    };
    const Logo& logo(bool isDark) const
    {
        return isDark ? darkLogo_ : lightLogo_;
    }
    void setStoredUrl(bool isDark, const std::optional<QString>& url);
    // The working copy takes the variant's place; an earlier one goes.
    void choose(bool isDark, const QString& copy);
    void markRemoved(bool isDark);
    // Forgets both variants' changes (after they were stored).
    void clear();
    // Each tile shows a chosen file from its working copy, a stored logo by
    // its address, else the add prompt.
    void refresh();

    // Where a chosen logo comes from; tests replace the file dialog.
    using Picker = std::function<QString(QWidget* context)>;
    static void setPicker(Picker picker);
    static QString pickFile(QWidget* context);
    // The program's folder for working copies of picked images.
    static QString workFolder();
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& pal, bool dark);

signals:
    void pickRequested(bool isDark);
    void removeRequested(bool isDark);

private:
    QWidget* logoSlot(bool isDark);

    // A logo slot: its header glyph and title, and the tile.
    struct SlotParts {
        AppIconView* icon = nullptr;
        QLabel* title = nullptr;
        QAbstractButton* tile = nullptr;
    };
    SlotParts light_;
    SlotParts dark_;
    Logo lightLogo_;
    Logo darkLogo_;
    QWidget* infoStrip_ = nullptr;
    AppIconView* infoIcon_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* note_ = nullptr;
};
