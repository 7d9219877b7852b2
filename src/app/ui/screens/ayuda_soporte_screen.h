#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "help/help_content.h"
#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>

class LanguageSelectorWidget;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

// Two tabs (0 worker, 1 administrator) and the animation value the role
// switch and the pager follow: the tab index at rest, in between while the
// pages are swiped or animate.
class HelpTabController : public QObject {
    Q_OBJECT

public:
    explicit HelpTabController(QObject* parent = nullptr);

    int index() const { return index_; }
    qreal value() const { return value_; }
    void animateTo(int index);
    // Follows a finger or pointer dragging the pages; settle() then picks
    // the nearer tab.
    void drag(qreal value);
    void settle();

signals:
    void valueChanged(qreal value);
    void indexChanged(int index);

private:
    void setValue(qreal value);

    int index_ = 0;
    qreal value_ = 0;
    QVariantAnimation* animation_;
};

// Colours every card of the help screen takes.
struct HelpCardColors {
    AppSkinPalette palette;
    AppSkin skin = AppSkin::defaultSkin;
    bool isDark = false;
    QColor title;
    QColor muted;
    QColor accent;
};

// A guide or question card: collapsed it shows its icon, title and a down
// chevron; expanded also its body and the numbered steps.
class ExpandableHelpCard : public QWidget {
    Q_OBJECT

public:
    ExpandableHelpCard(const HelpCardColors& colors, QString title, QString body, QStringList steps, HelpIcon icon,
                       bool isQuestion, bool isWarning, QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    bool isWarning() const { return isWarning_; }
    QColor accent() const { return accent_; }
    QString title() const { return title_; }
    int stepCount() const { return steps_; }
    void toggle();
    // Opens or closes without feedback or animation (restoring a state).
    void setExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HelpCardColors colors_;
    QColor accent_;
    QString title_;
    bool isWarning_;
    int steps_;
    bool _expanded = false;
    QWidget* header_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* chevron_ = nullptr;
    QVariantAnimation* decoration_ = nullptr;
};

// The help and support screen: role-specific guides and questions for
// workers and administrators, information panels, the PDF guide download
// and the support mail link.
class AyudaSoporteScreen : public AppScreen {
    Q_OBJECT

public:
    // Escape and Alt+Left close the screen, as its back button does.
    bool goBack() override;

    explicit AyudaSoporteScreen(QWidget* parent = nullptr);
    ~AyudaSoporteScreen() override;

    // Tests replace how the guide's bytes are made; an empty function puts
    // back the real guide.
    using ManualGenerator = std::function<QCoro::Task<QByteArray>()>;
    static void setManualGenerator(ManualGenerator generator);

    static QString manualFileName() { return QStringLiteral("Kalvento_Help_Support_Guide.pdf"); }

    HelpTabController* tabController() const { return _tabController; }
    bool introOculta() const { return _introOculta; }
    bool descargandoManual() const { return _descargandoManual; }
    void setIntroOculta(bool hidden);

    QCoro::Task<> _contactarSoporte();
    QCoro::Task<> _descargarManual();
    QCoro::Task<QByteArray> _generarPDFManual();

protected:
    void retranslate() override;
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildWhenShown();
    HelpCardColors cardColors() const;
    QWidget* _buildAppBar();
    QWidget* _buildHeroCard();
    QWidget* _buildHeroPill(HelpIcon icon, const QString& label, const QColor& fg);
    QWidget* _buildCollapsedHeroBar();
    QWidget* _buildRoleSegmentControl();
    QWidget* _buildRoleTab(const HelpRoleContent& content);
    QWidget* buildSupportPanel(const HelpCardColors& colors);
    void refreshDownloadButton();
    QCoro::Task<> showSupportFallbackDialog(QString address);

    HelpTabController* _tabController = nullptr;
    bool _introOculta = true;
    bool _descargandoManual = false;
    bool stale_ = false;

    QVBoxLayout* rootLayout_ = nullptr;
    QPointer<QWidget> body_;
    QList<QPointer<QWidget>> downloadButtons_;
    // Outlives rebuilds: the language chosen with it is confirmed only while
    // it is shown.
    QPointer<LanguageSelectorWidget> languageSelector_;
};
