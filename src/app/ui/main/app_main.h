#pragma once

class AppRootView;

// App's entry point, run once by the root view after the host registered the
// platform plug-ins.
void appMain(AppRootView& root);
