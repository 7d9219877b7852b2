#pragma once

#include "screens/ayuda_soporte/expandable_help_card.h"
#include "widgets/app_icons.h"

#include <QList>

#include <functional>

class AppCard;
class AppIconView;
class QLabel;

// The help screen's texts and colours. Each piece registers, as it is
// built, how it reads and how it is coloured; a change of language,
// brightness or skin replays them in place.
class HelpLook {
public:
    // How a label is coloured.
    enum class Tone { title, muted, accent, heroText, heroTextSoft };
    using TextSource = std::function<QString(const QString& lang)>;
    using TextStep = std::function<void(const QString& lang)>;
    using StyleStep = std::function<void(const HelpCardColors& colors)>;

    // The colours of every card for a brightness, skin and palette.
    static HelpCardColors colorsFor(bool dark, AppSkin skin, const AppSkinPalette& palette);

    const HelpCardColors& colors() const
    {
        return colors_;
    }
    void setColors(const HelpCardColors& colors)
    {
        colors_ = colors;
    }
    void onText(TextStep step)
    {
        texts_ << std::move(step);
    }
    void onStyle(StyleStep step)
    {
        styles_ << std::move(step);
    }
    // Every text in `lang`.
    void retranslate(const QString& lang) const;
    // Every colour from `colors`.
    void apply(const HelpCardColors& colors);

    QLabel* addLabel(TextSource text, Tone tone, int px, int weight = 400, bool wrap = true);
    AppIconView* addIcon(AppIcon icon, int size, std::function<QColor(const HelpCardColors&)> color, qreal tint = 0.14);
    // A card on the page's surface with its border.
    AppCard* addCard(qreal radius = 20);

private:
    QColor toneColor(Tone tone) const;

    HelpCardColors colors_;
    QList<TextStep> texts_;
    QList<StyleStep> styles_;
};
