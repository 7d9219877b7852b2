#include <gtest/gtest.h>

#include "main/kalvento_application.h"

// Every test program runs inside the program's application object (offscreen
// under CTest), so widgets, timers, coroutines and the crash hooks behave as
// in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // App's code is linked into the test program; the modules it loads on
    // demand are where the build put them, beside the shared App.
    if (qEnvironmentVariableIsEmpty("KALVENTO_MODULE_DIR"))
        qputenv("KALVENTO_MODULE_DIR", KV_BINARY_DIR "/src/app");
    KalventoApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
