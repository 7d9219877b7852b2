/*
 * Turns waiting repair notices into dialogs, one at a time, through the navigator. schedule()
 * connects the posted signal and queues a first pass; both lead to showWaiting(), which takes the
 * whole batch, shows it and looks again once the dialog closes. showing_ makes an overlapping call
 * end at once instead of opening a second dialog.
 */
#include "services/repair_notice_gate.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "platform/notices/repair_notices.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"

#include <QLabel>
#include <QTimer>

RepairNoticeGate::RepairNoticeGate(Navigator& navigator, QObject* parent) : QObject(parent), navigator_(&navigator) {}

void RepairNoticeGate::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    connect(&platform::RepairNotices::instance(), &platform::RepairNotices::posted, this,
            [this] { async::reportingFailures(showWaiting()); });
    // Runs once control is back in the event loop, and picks up notices posted before the
    // connection above existed.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(showWaiting()); });
}

QCoro::Task<> RepairNoticeGate::showWaiting()
{
    // This object may be destroyed while the dialog is open, so the coroutine checks this pointer
    // after the await before touching a member.
    QPointer<RepairNoticeGate> self(this);
    // Notices that come while one dialog is open wait for it to close.
    while (!showing_ && navigator_ && platform::RepairNotices::pending()) {
        const QList<platform::RepairNotice> notices = platform::RepairNotices::take();
        const QString lang = AppearanceScope::current().languageCode();
        QStringList sentences;
        for (const platform::RepairNotice& notice : notices)
            sentences << repairNoticeText(notice, lang);
        auto* dialog = new AppDialog(AppTexts::archivosApartadosTitulo(lang), sentences.join(QStringLiteral("\n\n")),
                                     {{AppTexts::ok(lang), true, BrandColors::violet}});
        // File names are data, never markup.
        dialog->messageLabel()->setTextFormat(Qt::PlainText);
        DialogOptions options;
        options.maxWidth = 520;
        showing_ = true;
        auto shown = navigator_->showDialog(dialog, options);
        emit dialogShown(dialog);
        co_await shown;
        if (!self)
            co_return;
        showing_ = false;
    }
}
