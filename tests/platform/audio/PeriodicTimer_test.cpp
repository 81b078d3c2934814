// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/ManualTimer.h"
#include "platform/audio/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace talu::platform::audio;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

// Counts ticks and lets the test wait for a number of them, with a timeout.
class TickCounter {
public:
    PeriodicTimer::Callback callback()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_ticks;
            m_thread = std::this_thread::get_id();
            m_changed.notify_all();
        };
    }
    bool waitFor(uint64_t ticks, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_ticks >= ticks; });
    }
    uint64_t ticks() const
    {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }
    std::thread::id thread() const
    {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_ticks = 0;
    std::thread::id m_thread;
};

TEST(RealPeriodicTimer, ThreadLivesFromFirstSubscriberToLast)
{
    auto timer = std::make_shared<RealPeriodicTimer>();
    EXPECT_FALSE(timer->threadRunning());

    TickCounter a, b;
    auto subA = PeriodicTimer::subscribe(timer, a.callback());
    EXPECT_TRUE(timer->threadRunning());
    auto subB = PeriodicTimer::subscribe(timer, b.callback());
    ASSERT_TRUE(a.waitFor(5));
    ASSERT_TRUE(b.waitFor(5));
    EXPECT_EQ(a.thread(), b.thread()) << "one thread serves every subscriber";
    EXPECT_NE(a.thread(), std::this_thread::get_id());

    subA.reset();
    const uint64_t frozen = a.ticks();
    EXPECT_TRUE(timer->threadRunning()) << "b still subscribed";
    const uint64_t bNow = b.ticks();
    ASSERT_TRUE(b.waitFor(bNow + 5));
    EXPECT_EQ(a.ticks(), frozen) << "no tick after the subscription ended";

    subB.reset();
    EXPECT_FALSE(timer->threadRunning()) << "joined with the last subscriber";

    // A new first subscriber starts a new thread.
    TickCounter c;
    auto subC = PeriodicTimer::subscribe(timer, c.callback());
    EXPECT_TRUE(c.waitFor(3));
}

TEST(RealPeriodicTimer, MovedSubscriptionKeepsTicking)
{
    auto timer = std::make_shared<RealPeriodicTimer>();
    TickCounter a;
    PeriodicTimer::Subscription kept;
    {
        auto sub = PeriodicTimer::subscribe(timer, a.callback());
        kept = std::move(sub);
    }
    EXPECT_TRUE(timer->threadRunning());
    EXPECT_TRUE(a.waitFor(3));
    kept = PeriodicTimer::Subscription();
    EXPECT_FALSE(timer->threadRunning());
}

// The timer's thread held up once for `stall`, by a callback that sleeps:
// afterwards the schedule is as far along as the clock, less what a stall
// beyond the catch-up limit (40 ms here) gave up.
TEST(RealPeriodicTimer, AStalledThreadMakesUpTheMissedTicksUpToItsLimit)
{
    // Stalls of a tenth of a second and more, so that what a busy machine
    // adds on its own (tens of ms under a sanitizer) cannot blur a stall that
    // is made up into one that is given up.
    constexpr auto kLimit = 200ms;
    const struct {
        std::chrono::milliseconds stall;
        int64_t lostTicks;
    } cases[] = {{100ms, 0}, {330ms, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stall " + std::to_string(c.stall.count()) + " ms");
        auto timer = std::make_shared<RealPeriodicTimer>(kLimit);
        std::mutex mutex;
        std::condition_variable changed;
        int64_t ticks = 0;
        std::chrono::steady_clock::time_point last;
        const auto start = std::chrono::steady_clock::now();
        auto sub = PeriodicTimer::subscribe(timer, [&] {
            std::lock_guard lock(mutex);
            if (++ticks == 20) std::this_thread::sleep_for(c.stall);
            last = std::chrono::steady_clock::now();
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return ticks >= 250; }));
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(last - start).count();
        lock.unlock();
        sub.reset();
        // A loaded machine may hold the thread up a little more on its own.
        EXPECT_GE(elapsedMs - ticks, c.lostTicks - 5);
        EXPECT_LE(elapsedMs - ticks, c.lostTicks + 40);
    }
}

TEST(ManualTimer, TicksEverySubscriberOnTheCallingThread)
{
    auto timer = std::make_shared<ManualTimer>();
    TickCounter a, b;
    auto subA = PeriodicTimer::subscribe(timer, a.callback());
    {
        auto subB = PeriodicTimer::subscribe(timer, b.callback());
        EXPECT_EQ(timer->subscribers(), 2u);
        timer->tick(3);
    }
    EXPECT_EQ(timer->subscribers(), 1u);
    timer->tick(2);
    EXPECT_EQ(a.ticks(), 5u);
    EXPECT_EQ(b.ticks(), 3u);
    EXPECT_EQ(a.thread(), std::this_thread::get_id());
}

TEST(PeriodicTimerInstall, CurrentIsTheInstalledTimerElseTheRealOne)
{
    const auto real = PeriodicTimer::current();
    ASSERT_NE(dynamic_cast<RealPeriodicTimer*>(real.get()), nullptr);
    EXPECT_EQ(PeriodicTimer::current(), real) << "one real timer per process";

    auto manual = std::make_shared<ManualTimer>();
    PeriodicTimer::install(manual);
    EXPECT_EQ(PeriodicTimer::current(), manual);
    PeriodicTimer::install(nullptr);
    EXPECT_EQ(PeriodicTimer::current(), real);
}

}  // namespace
}  // namespace talu::test
