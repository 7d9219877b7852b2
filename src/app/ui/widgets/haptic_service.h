#pragma once

#include <QList>

// Kinds of tactile feedback a control can ask for.
enum class HapticKind { selectionClick, lightImpact, mediumImpact, heavyImpact };

// Tactile feedback. Desktops have no actuator, so each request is only
// recorded; the record lets tests see which feedback an action gave.
class HapticService {
public:
    static void success();  // medium impact
    static void warning();  // heavy impact
    static void error();    // heavy impact, as a warning

    static void selectionClick();
    static void lightImpact();
    static void mediumImpact();
    static void heavyImpact();

    // The requests made since the last clear, oldest first (at most the
    // latest 256 are kept).
    static QList<HapticKind> recorded();
    static void clearRecorded();
};
