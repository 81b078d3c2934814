// SPDX-License-Identifier: Apache-2.0
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A condition that holds only from the deadline on still counts: the last
// look comes after it.
TEST(Eventually, LooksOnceMoreAfterTheDeadline)
{
    const auto due = Clock::now() + 30ms;
    EXPECT_TRUE(eventually([&] { return Clock::now() >= due; }, 30ms, WhileWaiting::Sleep, 7ms));
}

TEST(Eventually, GivesUpOnlyOnceTheTimeIsUp)
{
    int looks = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(eventually([&] { return ++looks < 0; }, 40ms));
    EXPECT_GE(Clock::now() - start, 40ms);
    EXPECT_GT(looks, 1);
}

TEST(Eventually, SeesWhatAnotherThreadDoes)
{
    std::atomic<bool> done = false;
    std::thread other([&] {
        std::this_thread::sleep_for(10ms);
        done = true;
    });
    EXPECT_TRUE(eventually([&] { return done.load(); }, 5s));
    other.join();
}

// A queued call on the waiting thread runs only when the wait serves events.
TEST(Eventually, RunsTheCallingThreadsEventsOnlyWhenAsked)
{
    const struct {
        WhileWaiting whileWaiting;
        bool ran;
    } cases[] = {{WhileWaiting::Sleep, false}, {WhileWaiting::ProcessEvents, true}};
    for (const auto& c : cases) {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        EXPECT_EQ(eventually([&] { return ran; }, 50ms, c.whileWaiting), c.ran);
        QCoreApplication::processEvents();  // the Sleep case's call runs here, before `ran` goes
    }
}

}  // namespace
}  // namespace talu::test
