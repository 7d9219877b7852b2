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
    KalventoApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
