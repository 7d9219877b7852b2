#pragma once

#include "services/company/empresa_settings_service.h"
#include "services/reports/report_send_outcome.h"
#include "utils/identity_types.h"
#include "widgets/app_card.h"

#include <qcoro/qcorotask.h>

#include <functional>

class AppIconView;
enum class AppIcon;
class BrandButton;
class QLabel;
class QPushButton;
class RecordCleanupPanel;
class ToggleSwitch;
struct AppSkinPalette;

// The administrator card: the name the reports are signed with, their
// language, the automatic monthly send and its cycle, "send now", and at the
// end the cleanup and danger rows. Each report setting is stored as it
// changes, through the saver the screen hands in.
class ReportCard : public AppCard {
    Q_OBJECT

public:
    // `context` is the screen the dialogs and sheets open over.
    ReportCard(CompanyId empresa, const QString& empresaNombre, QWidget* context, QWidget* parent);

    ReportSettings& settings()
    {
        return settings_;
    }
    void setSaver(std::function<QCoro::Task<>()> saver)
    {
        saver_ = std::move(saver);
    }
    RecordCleanupPanel* cleanupPanel() const
    {
        return cleanup_;
    }
    BrandButton* sendNowButton() const
    {
        return sendNow_;
    }

    // What the card says after "send now": the reports sent, or that nothing
    // went and why; the colour is red when nothing went.
    static QString mensajeEnvio(const ReportSendOutcome& outcome, const QString& lang);
    QCoro::Task<> _enviarReportesAhora();

    void refresh(const QString& lang);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& pal, const QColor& text, const QColor& muted);

signals:
    // A setting or the send's progress changed: the screen redraws its form.
    void cambiado();
    void mensaje(const QString& text, bool error);

private:
    QCoro::Task<> _editarNombreAdmin();
    QCoro::Task<> _seleccionarIdiomaReportes();
    QCoro::Task<> _seleccionarDiaEnvio();
    QCoro::Task<> _seleccionarHoraEnvio();
    QCoro::Task<> _seleccionarTimezone();
    QCoro::Task<> guardar();
    QWidget* settingsRow(const QString& objectName, AppIcon icon, QLabel** title, QLabel** subtitle,
                         std::function<void()> onTap);
    QString sendNowText(const QString& lang) const;
    QString timeText() const;

    CompanyId empresa_;
    QWidget* context_;
    QString lang_;
    ReportSettings settings_;
    std::function<QCoro::Task<>()> saver_;
    bool enviando_ = false;
    // Worker documents drawn so far in the running send.
    int sendDone_ = 0;
    int sendTotal_ = 0;
    // The icon tiles of the administrator-name and report-language rows.
    QList<AppIconView*> rowBadges_;
    QLabel* adminNameTitle_ = nullptr;
    QLabel* adminNameValue_ = nullptr;
    QLabel* langTitle_ = nullptr;
    QLabel* langValue_ = nullptr;
    QLabel* autoTitle_ = nullptr;
    QLabel* autoSummary_ = nullptr;
    ToggleSwitch* autoSwitch_ = nullptr;
    QPushButton* dayButton_ = nullptr;
    QPushButton* timeButton_ = nullptr;
    QPushButton* zoneButton_ = nullptr;
    BrandButton* sendNow_ = nullptr;
    RecordCleanupPanel* cleanup_ = nullptr;
};
