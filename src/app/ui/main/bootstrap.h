#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class LanguageProvider;
class ThemeProvider;
class SkinProvider;

// The outcome of start-up: the appearance objects (the same instances on
// success and on failure) and the failure that ended start-up, if any.
struct StartupState {
    LanguageProvider* languageProvider = nullptr;
    ThemeProvider* themeProvider = nullptr;
    SkinProvider* skinProvider = nullptr;
    std::optional<QString> error;
};

// One named start-up step. A step with a limit fails at the limit, unless
// it is marked to go on, in which case `timeoutLog` is logged and start-up
// continues while the work keeps running by itself.
struct BootStep {
    QString label;
    std::function<QCoro::Task<>()> action;
    std::optional<std::chrono::milliseconds> limit;
    bool continueOnTimeout = false;
    QString timeoutLog;
};

// Runs the steps one after the other with their "BOOT START -> " and
// "BOOT OK -> " lines on the channel "startup". The first failing step ends
// start-up: "BOOT FAILURE" is logged, a fatal crash report is attempted and
// the state carries the failure. Never throws. When `abandoned` says so
// before a step (the window start-up works for is gone), start-up ends there
// with "BOOT STOP -> " and an error, and no further step runs.
QCoro::Task<StartupState> runBootSteps(std::vector<BootStep> steps, StartupState state,
                                       std::function<bool()> abandoned = {});

// The program's start-up steps, in their fixed order.
std::vector<BootStep> defaultBootSteps(LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin);

// Start-up with the default steps; it ends early once any of the three
// providers is destroyed (they go with the window).
QCoro::Task<StartupState> _bootstrapApp(LanguageProvider* languageProvider, SkinProvider* skinProvider,
                                        ThemeProvider* themeProvider);

// The language codes whose date formats start-up prepares, in order.
const QStringList& supportedLanguageCodes();
