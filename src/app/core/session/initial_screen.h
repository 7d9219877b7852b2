#pragma once

#include <QString>

#include <functional>
#include <optional>

// Which screen the program opens with, chosen from the session restored at
// start-up.
struct InitialScreenChoice {
    enum class Kind { welcome, home, roleSelection };
    Kind kind = Kind::roleSelection;
    // For home: the session's worker, its name ("Trabajador" when unknown)
    // and company (possibly absent).
    QString workerId;
    QString workerName;
    std::optional<QString> empresaId;
};

// Reads only the session fields in memory; asks whether a cloud account is
// signed in only when an administrator flag is set. Logs its choice on the
// channel "main".
InitialScreenChoice chooseInitialScreen(const std::function<bool()>& accountSignedIn);

// The same, asking the registered account layer.
InitialScreenChoice chooseInitialScreen();
