#pragma once

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

// Installs a manual clock in Madrid time for the test, so "now" defaults are
// predictable and nothing depends on the machine's zone.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<platform::ManualClock>(
            QDateTime(QDate(2026, 3, 29), QTime(9, 30), QTimeZone::utc()), QTimeZone("Europe/Madrid"));
        platform::ServiceLocator::provide<platform::Clock>(clock_);
    }
    void TearDown() override { platform::ServiceLocator::remove<platform::Clock>(); }

    std::shared_ptr<platform::ManualClock> clock_;
};
