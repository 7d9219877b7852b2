#pragma once

#include "platform/export.h"

#include <QWidget>

#include <memory>

class QStackedLayout;

namespace platform {
class PluginRegistry;
}

// The view through which the host runs App: it holds the plug-in registry
// the host fills and, once the host has finished its set-up, starts App on
// the next turn of the event loop.
class KALVENTO_EXPORT AppRootView : public QWidget {
    Q_OBJECT

public:
    explicit AppRootView(QWidget* parent = nullptr);
    ~AppRootView() override;

    platform::PluginRegistry& pluginRegistry();

    // The layout App's pages go into.
    QStackedLayout* pageLayout() const { return pages_; }

    bool appStarted() const { return started_; }

signals:
    void appStartedChanged();

private:
    void startApp();

    std::unique_ptr<platform::PluginRegistry> registry_;
    QStackedLayout* pages_ = nullptr;
    bool started_ = false;
};
