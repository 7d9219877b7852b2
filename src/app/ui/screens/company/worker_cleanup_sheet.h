#pragma once

#include "appearance/app_skin_palette.h"
#include "services/worker_record_cleanup_service.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDate>
#include <QMetaType>
#include <QWidget>

#include <optional>

class AppDropdown;
class QLabel;
class QPushButton;
class QStackedWidget;

enum class WorkerCleanupScope { month, customRange, all };

// What the sheet hands back: the worker, the scope and its days (none for
// "all").
struct WorkerCleanupSelection {
    WorkerCleanupTarget target;
    WorkerCleanupScope scope = WorkerCleanupScope::month;
    std::optional<QDate> start;
    std::optional<QDate> end;

    // "month", "customRange" or "all", as the history entry stores it.
    QString scopeName() const;
};
Q_DECLARE_METATYPE(WorkerCleanupSelection)

// The bottom sheet that picks one worker of the company and what of his
// records to delete: one month, a range of days, or all of them.
class WorkerCleanupSheet : public QWidget {
    Q_OBJECT

public:
    WorkerCleanupSheet(QList<WorkerCleanupTarget> targets, QColor companyColor, QWidget* parent = nullptr);

    // Shows the sheet over `context`'s window; none when it is dismissed.
    static QCoro::Task<std::optional<WorkerCleanupSelection>> pick(QWidget* context, QList<WorkerCleanupTarget> targets,
                                                                   QColor companyColor);

    static bool _canSubmitCleanupSelection(WorkerCleanupScope scope, const std::optional<QDate>& start,
                                           const std::optional<QDate>& end);
    // The first and last day of `month`'s month.
    static std::pair<QDate, QDate> monthDays(QDate month);

    void setTarget(int index);
    void setScope(WorkerCleanupScope scope);
    void setMonth(QDate month);
    // A start after the end moves the end to it.
    void setRangeStart(QDate day);
    void setRangeEnd(QDate day);
    WorkerCleanupSelection selection() const;
    QPushButton* submitButton() const { return submit_; }

private:
    QCoro::Task<> pickMonth();
    QCoro::Task<> pickStart();
    QCoro::Task<> pickEnd();
    QPushButton* selectorRow(const QString& objectName, std::function<QCoro::Task<>()> action);
    void refresh();

    QList<WorkerCleanupTarget> targets_;
    QColor color_;
    AppSkinPalette palette_;
    bool dark_ = false;
    QString lang_;
    int target_ = 0;
    WorkerCleanupScope scope_ = WorkerCleanupScope::month;
    QDate month_;
    std::optional<QDate> start_;
    std::optional<QDate> end_;

    AppDropdown* worker_ = nullptr;
    QList<QPushButton*> chips_;
    QStackedWidget* scopeArea_ = nullptr;
    QPushButton* monthRow_ = nullptr;
    QPushButton* startRow_ = nullptr;
    QPushButton* endRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* submit_ = nullptr;
};
