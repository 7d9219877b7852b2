#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "help/help_content.h"
#include "navigation/app_screen.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <functional>

class AppBar;
class AppIconView;
class BrandButton;
class PageStrip;
class QLabel;
class QVariantAnimation;
class SegmentedControl;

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

// The help and support screen: role-specific guides and questions for
// workers and administrators, information panels, the PDF guide download
// and the support mail link. Built once; a change of language, brightness
// or skin sets texts and colours in place.
class AyudaSoporteScreen : public AppScreen {
    Q_OBJECT

public:
    explicit AyudaSoporteScreen(QWidget* parent = nullptr);
    ~AyudaSoporteScreen() override;

    // Tests replace how the guide's bytes are made; an empty function puts
    // back the real guide.
    using ManualGenerator = std::function<QCoro::Task<QByteArray>()>;
    static void setManualGenerator(ManualGenerator generator);

    static QString manualFileName() { return QStringLiteral("Kalvento_Help_Support_Guide.pdf"); }

    // The two role pages (0 worker, 1 administrator) and the switch that
    // follows them.
    PageStrip* tabController() const { return _tabController; }
    SegmentedControl* roleSwitch() const { return roleSwitch_; }
    bool introOculta() const { return _introOculta; }
    bool descargandoManual() const { return _descargandoManual; }
    void setIntroOculta(bool hidden);

    QCoro::Task<> _contactarSoporte();
    QCoro::Task<> _descargarManual();
    QCoro::Task<QByteArray> _generarPDFManual();

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    // What a label shows and how it is coloured, replayed on every change.
    enum class Tone { title, muted, accent, heroText, heroTextSoft };
    using TextSource = std::function<QString(const QString& lang)>;
    QLabel* addLabel(TextSource text, Tone tone, int px, int weight = 400, bool wrap = true);
    AppIconView* addIcon(AppIcon icon, int size, std::function<QColor(const HelpCardColors&)> color,
                         qreal tint = 0.14);
    QColor toneColor(Tone tone) const;
    HelpCardColors cardColors() const;

    QWidget* _buildHeroCard();
    QWidget* _buildHeroPill(HelpIcon icon, TextSource label);
    QWidget* _buildCollapsedHeroBar();
    QWidget* _buildRoleSegmentControl();
    QWidget* _buildRoleTab(const HelpRoleContent& content);
    QWidget* buildOverviewCard(const HelpRoleContent& content);
    QWidget* buildInfoPanel(AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                            const QList<HelpLocalizedText>& lines);
    QWidget* buildActionCard(AppIcon icon, const HelpLocalizedText& title, const HelpLocalizedText& body,
                             QWidget* control);
    QWidget* buildSupportPanel();
    AppCard* addCard(qreal radius = 20);
    void refreshDownloadButton();
    QCoro::Task<> showSupportFallbackDialog(QString address);

    PageStrip* _tabController = nullptr;
    SegmentedControl* roleSwitch_ = nullptr;
    bool _introOculta = true;
    bool _descargandoManual = false;

    HelpCardColors colors_;
    AppBar* appBar_ = nullptr;
    QWidget* heroCard_ = nullptr;
    QWidget* collapsedBar_ = nullptr;
    QList<QPointer<BrandButton>> downloadButtons_;
    QList<std::function<void(const QString&)>> texts_;
    QList<std::function<void(const HelpCardColors&)>> styles_;
};
