#pragma once

#include "services/app_update_service.h"
#include "widgets/app_icons.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class Navigator;
class QPushButton;

// The update dialog's content: title, message and its buttons.
class AppUpdateDialog : public QWidget {
    Q_OBJECT
public:
    AppUpdateDialog(const AppUpdateStatus& status, const QString& languageCode, QWidget* parent = nullptr);

    QString titleText() const;
    QString bodyText() const;
    QPushButton* laterButton() const { return later_; }
    QPushButton* updateButton() const { return update_; }
    // The title glyph: an arrow down in a filled circle (optional update) or
    // an exclamation mark in a filled shield (required).
    AppIcon titleIcon() const { return icon_; }
    QColor titleIconColor() const { return iconColor_; }

    // Opens the update link; answers whether it opened. Tests replace it.
    std::function<bool(const std::optional<QString>&)> openUrl;

private:
    void onUpdate();

    AppUpdateStatus status_;
    QString language_;
    QString title_;
    QString body_;
    QPushButton* later_ = nullptr;
    QPushButton* update_ = nullptr;
    AppIcon icon_ = AppIcon::arrowDownCircle;
    QColor iconColor_;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Watches over every page: once per start, after the first screen is up, it
// asks AppUpdateService and shows the update dialog over the current page.
class AppUpdateGate : public QObject {
    Q_OBJECT
public:
    explicit AppUpdateGate(Navigator& navigator, QObject* parent = nullptr);

    // Schedules the check after the next frame; only the first call counts.
    void schedule();

    // Runs the check and, when there is an update, the dialog.
    QCoro::Task<> _checkForUpdate();

    bool dialogShowing() const { return dialogShowing_; }

    // Opens an update link in the browser. Only https links are opened.
    static bool _openUpdateUrl(const std::optional<QString>& url);

signals:
    void dialogShown(AppUpdateDialog* dialog);
    void checkFinished();

private:
    QPointer<Navigator> navigator_;
    bool checkScheduled_ = false;
    bool dialogShowing_ = false;
};
