#pragma once

#include "models/company_member_model.h"
#include "navigation/app_screen.h"
#include "screens/company/gestion_admins_screen_args.h"
#include "services/admin_role_service.h"
#include "widgets/app_icons.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>

class AppBar;
class AppDropdown;
class AppTextField;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ProgressSpinner;
class SegmentedControl;

// The administrators of one company: its supervisors (every uid the company
// lists gets a card and can be removed), worker supervisors, pending
// promotions (cancel), adding a supervisor by e-mail, and the super-user
// section. Everything shows only to whom may manage administrators there;
// the services refuse everybody else.
class GestionAdminsScreen : public AppScreen {
    Q_OBJECT

public:
    explicit GestionAdminsScreen(const GestionAdminsScreenArgs& args, QWidget* parent = nullptr);

    QCoro::Task<> reload();
    bool loaded() const
    {
        return loaded_;
    }
    bool puedeGestionar() const
    {
        return canManage_;
    }
    const CompanyAdminsOverview& overview() const
    {
        return overview_;
    }
    const QList<CompanyMemberModel>& superUsers() const
    {
        return superUsers_;
    }
    AppTextField* emailField() const
    {
        return email_;
    }
    // The language the invitation mail of a supervisor added by e-mail is
    // written in.
    AppDropdown* inviteLanguage() const
    {
        return inviteLang_;
    }
    AppTextField* superUserField() const
    {
        return superEmail_;
    }

    // 0: add by e-mail, 1: promote one of the company's workers.
    int addMode() const
    {
        return mode_;
    }
    void setAddMode(int mode);
    const QList<PromotionWorker>& workers() const
    {
        return workers_;
    }
    QList<PromotionWorker> candidates() const;
    const QString& selectedWorker() const
    {
        return selected_;
    }
    void selectWorker(const QString& workerId);
    QPushButton* workerTile() const
    {
        return workerTile_;
    }
    QLabel* candidatesNote() const
    {
        return note_;
    }

    // The actions of the add buttons and of the cards.
    QCoro::Task<> addByEmail();
    // Opens the worker picker (a sheet of the candidates).
    QCoro::Task<> _seleccionarTrabajadorParaPromocion();
    QCoro::Task<> _agregarAdminPorTrabajador();
    QCoro::Task<> addSuperUser();
    // Who a supervisor card stands for: an account, a worker, or both.
    struct SupervisorRef {
        QString uid;
        QString workerId;
        QString email;
        QString nombre;
    };
    QCoro::Task<> removeSupervisor(SupervisorRef who);
    QCoro::Task<> cancelPending(QString email, QString workerId, QString nombre = {});
    QCoro::Task<> removeSuperUser(QString uid, QString nombre);

    // A promotion waiting for its person: named after the worker it is for
    // when one of the active workers matches it.
    struct PendingPromotion {
        QString workerId;
        QString email;
        QString nombre;
    };
    // One entry per person (a worker pending by id and by e-mail shows
    // once), by name.
    static QList<PendingPromotion> pendingPromotions(const CompanyAdminsOverview& overview,
                                                     const QList<PromotionWorker>& workers, const QString& lang);

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    void render();
    QWidget* row(const QString& title, const QString& subtitle, const QString& actionLabel,
                 std::function<void()> action, const QString& status = {}, AppIcon icon = AppIcon::person);
    void toastError(const QString& message);
    // Tells whoever embeds the screen that the administrators changed.
    void avisarCambio();
    void toastInfo(const QString& message);
    QString mensajeSinPromocionables() const;
    void renderWorkerMode();

    QString empresaId_;
    bool embedded_ = false;
    std::function<void()> onAdminsCambiados_;
    bool loaded_ = false;
    bool canManage_ = false;
    bool busy_ = false;
    CompanyAdminsOverview overview_;
    QList<CompanyMemberModel> superUsers_;
    QList<PromotionWorker> workers_;
    QString candidateError_;
    QString selected_;
    int mode_ = 0;

    AppBar* bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* denied_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* adminsTitle_ = nullptr;
    SegmentedControl* modes_ = nullptr;
    QWidget* emailBox_ = nullptr;
    QWidget* workerBox_ = nullptr;
    QPushButton* workerTile_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* promote_ = nullptr;
    AppTextField* email_ = nullptr;
    AppDropdown* inviteLang_ = nullptr;
    bool inviteLangChosen_ = false;
    QPushButton* add_ = nullptr;
    QVBoxLayout* adminRows_ = nullptr;
    QLabel* pendingTitle_ = nullptr;
    QLabel* supervisorsTitle_ = nullptr;
    QVBoxLayout* pendingRows_ = nullptr;
    QLabel* superTitle_ = nullptr;
    QLabel* superHint_ = nullptr;
    AppTextField* superEmail_ = nullptr;
    QPushButton* addSuper_ = nullptr;
    QVBoxLayout* superRows_ = nullptr;
};
