#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "help/help_content.h"
#include "navigation/app_screen.h"
#include "screens/ayuda_soporte/expandable_help_card.h"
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
