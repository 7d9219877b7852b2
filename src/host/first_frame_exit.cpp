/*
 * Follows whichever page the root layout shows by keeping one event filter on it, and posts a quit
 * when that page first paints.
 */
#include "host/first_frame_exit.h"

#include "host/main_window.h"
#include "main/app_root_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStackedLayout>
#include <QTimer>

FirstFrameExit::FirstFrameExit(MainWindow& window) : QObject(&window), window_(window)
{
    QStackedLayout* pages = window_.rootView()->pageLayout();
    connect(pages, &QStackedLayout::currentChanged, this, &FirstFrameExit::watchCurrentPage);
    // currentChanged tells only of later changes; a page already shown is taken up here.
    watchCurrentPage();
}

bool FirstFrameExit::requested(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--quit-after-first-frame"));
}

void FirstFrameExit::watchCurrentPage()
{
    QWidget* page = window_.rootView()->pageLayout()->currentWidget();
    if (!page || page == page_)
        return;
    // The old page loses the filter, so a late paint of it cannot end the run.
    if (page_)
        page_->removeEventFilter(this);
    page_ = page;
    page_->installEventFilter(this);
}

bool FirstFrameExit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_ && event->type() == QEvent::Paint) {
        // Removed so that a second paint does not queue another quit.
        page_->removeEventFilter(this);
        // After this paint reaches the window, not in the middle of it.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
}
