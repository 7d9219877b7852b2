#pragma once

#include "models/company_member_model.h"
#include "navigation/app_screen.h"
#include "screens/company/gestion_admins/pending_promotions.h"
#include "screens/company/gestion_admins_screen_args.h"
#include "services/admin_role_service.h"
#include "widgets/app_icons.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>

class AdminAddForm;
class AppBar;
class AppDropdown;
class AppTextField;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SuperUsersCard;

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
    AppTextField* emailField() const;
    // The language the invitation mail of a supervisor added by e-mail is
    // written in.
    AppDropdown* inviteLanguage() const;
    AppTextField* superUserField() const;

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
    QPushButton* workerTile() const;
    QLabel* candidatesNote() const;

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

    using PendingPromotion = ::PendingPromotion;
    // One entry per person (a worker pending by id and by e-mail shows
    // once), by name.
    static QList<PendingPromotion> pendingPromotions(const CompanyAdminsOverview& overview,
                                                     const QList<PromotionWorker>& workers, const QString& lang);

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    void render();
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
    AdminAddForm* form_ = nullptr;
    SuperUsersCard* superCard_ = nullptr;
    QVBoxLayout* adminRows_ = nullptr;
    QLabel* pendingTitle_ = nullptr;
    QLabel* supervisorsTitle_ = nullptr;
    QVBoxLayout* pendingRows_ = nullptr;
};
