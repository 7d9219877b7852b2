/*
 * Checks that afterFirstFrame runs its callback a single time, after the paint or, for a widget
 * never shown, after the fallback delay, and not at all once the widget is deleted.
 */
#include "main/after_first_frame.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace {

TEST(AfterFirstFrame, RunsOnceAfterThePaintOrTheFallbackAndNeverAfterTheWidgetWent)
{
    {
        QWidget shown;
        shown.resize(50, 50);
        int runs = 0;
        // The 60000 fallback outlasts the 30000 wait below, so a run seen there comes from the
        // paint.
        afterFirstFrame(&shown, [&] { ++runs; }, 60000);
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0) << "nothing before the widget is painted";
        shown.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 30000));
        shown.update();
        QTest::qWait(30);
        EXPECT_EQ(runs, 1);
    }
    {
        QWidget hidden;
        int runs = 0;
        afterFirstFrame(&hidden, [&] { ++runs; }, 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 30000)) << "a widget never shown still gets it";
    }
    {
        int runs = 0;
        auto* gone = new QWidget;
        afterFirstFrame(gone, [&] { ++runs; }, 20);
        delete gone;
        QTest::qWait(60);
        EXPECT_EQ(runs, 0);
    }
}

}  // namespace
