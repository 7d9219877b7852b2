#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "help/help_content.h"
#include "widgets/app_card.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class AppIconView;
class QLabel;
class QVariantAnimation;

// Colours every card of the help screen takes, worked out once per change of
// brightness or skin.
struct HelpCardColors {
    AppSkinPalette palette;
    AppSkin skin = AppSkin::defaultSkin;
    bool isDark = false;
    QColor title;
    QColor muted;
    QColor accent;
    // The introduction card and the download button.
    QColor heroStart, heroEnd, heroText;
    QColor downloadStart, downloadEnd;
    // The role switch.
    QColor track, thumb, onThumb;
};

// A guide or question card: collapsed it shows its icon, title and a down
// chevron; expanded also its body and the numbered steps. Texts and colours
// change in place, so an open card stays open across a change of language
// or skin.
class ExpandableHelpCard : public AppCard {
    Q_OBJECT

public:
    ExpandableHelpCard(HelpIcon icon, bool isQuestion, bool isWarning, int stepCount, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& body, const QStringList& steps);
    void setColors(const HelpCardColors& colors);

    bool isExpanded() const { return _expanded; }
    bool isWarning() const { return isWarning_; }
    QColor accent() const { return accent_; }
    QString title() const;
    int stepCount() const { return static_cast<int>(stepLabels_.size()); }
    QWidget* header() const { return header_; }
    void toggle();
    // Opens or closes without feedback or animation.
    void setExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyDecoration();

    HelpCardColors colors_;
    QColor accent_;
    bool isWarning_;
    bool _expanded = false;
    QWidget* header_ = nullptr;
    QWidget* details_ = nullptr;
    AppIconView* icon_ = nullptr;
    AppIconView* chevron_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QWidget* divider_ = nullptr;
    QList<QLabel*> stepLabels_;
    QList<AppCard*> stepCircles_;
    QList<QLabel*> stepNumbers_;
    QVariantAnimation* decoration_ = nullptr;
};
