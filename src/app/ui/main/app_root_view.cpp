#include "main/app_root_view.h"

#include "main/app_main.h"
#include "platform/registry/plugin_registry.h"

#include <QStackedLayout>
#include <QTimer>

AppRootView::AppRootView(QWidget* parent)
    : QWidget(parent), registry_(std::make_unique<platform::PluginRegistry>())
{
    setObjectName(QStringLiteral("AppRootView"));
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    // The host registers the plug-ins right after creating this view, in the
    // same call; App starts only once that is done.
    QTimer::singleShot(0, this, &AppRootView::startApp);
}

AppRootView::~AppRootView() = default;

platform::PluginRegistry& AppRootView::pluginRegistry()
{
    return *registry_;
}

void AppRootView::startApp()
{
    if (started_)
        return;
    started_ = true;
    appMain(*this);
    emit appStartedChanged();
}
