#pragma once

#include "navigation/app_screen.h"
#include "screens/ayuda_soporte/help_look.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <functional>

class AppBar;
class BrandButton;
class PageStrip;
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
    HelpCardColors cardColors() const;
    QWidget* _buildRoleSegmentControl();
    QWidget* buildSupportPanel();
    void refreshDownloadButton();
    QCoro::Task<> showSupportFallbackDialog(QString address);

    PageStrip* _tabController = nullptr;
    SegmentedControl* roleSwitch_ = nullptr;
    bool _introOculta = true;
    bool _descargandoManual = false;

    HelpLook look_;
    AppBar* appBar_ = nullptr;
    QWidget* heroCard_ = nullptr;
    QWidget* collapsedBar_ = nullptr;
    QList<QPointer<BrandButton>> downloadButtons_;
};
