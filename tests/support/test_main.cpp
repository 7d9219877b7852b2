#include <gtest/gtest.h>

#include <QApplication>

// Every test program runs inside a Qt application (offscreen under CTest),
// so widgets, timers and coroutines behave as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
