// SPDX-License-Identifier: Apache-2.0
#include "platform/thread/WorkerThread.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

using talu::platform::thread::WorkerThread;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

// Records what the worker ran; a job can be held at a gate until released.
struct Recorder {
    std::mutex mutex;
    std::vector<int> ran;
    // Cleared by the same exchange() that reads it, so one setting holds exactly one job and the
    // jobs after it run straight through.
    std::atomic<bool> holdNext{false};
    // A latch cannot be reset: one Recorder can hold one job in its lifetime, since a second
    // count_down() would take the counter below zero.
    std::latch entered{1};
    std::promise<void> gate;
    // get_future() may be called only once on a promise, and gate has to be declared first because
    // members are initialised in declaration order.
    std::shared_future<void> open = gate.get_future().share();

    WorkerThread<int>::Jobs jobs()
    {
        // The lambda keeps a pointer to this Recorder. The tests therefore declare the recorder
        // before the worker, so that it is destroyed after it.
        return {[this](int& item) {
            if (holdNext.exchange(false)) {
                // Signalled before the wait, so a test that returns from entered.wait() knows the
                // item has left the queue and its job is running.
                entered.count_down();
                open.wait();
            }
            // Locked only after the gate, so seen() does not block while a job is held.
            std::lock_guard lock(mutex);
            ran.push_back(item);
        }};
    }
    std::vector<int> seen()
    {
        std::lock_guard lock(mutex);
        return ran;
    }
};

TEST(WorkerThreadTest, RunsItemsOneAtATimeInPostingOrder)
{
    Recorder recorder;
    WorkerThread<int> worker;
    worker.start(recorder.jobs());
    std::vector<int> posted;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(worker.post(i));
        posted.push_back(i);
    }
    // Without this wait the list could be read while items are still queued, and the comparison
    // would depend on timing.
    ASSERT_TRUE(worker.waitIdle(5s));
    EXPECT_EQ(recorder.seen(), posted);
}

// Whether a post is taken, in each state of the worker. Taken posts run once
// the thread runs.
struct PostCase {
    const char* name;
    void (*prepare)(WorkerThread<int>&, Recorder&);
    // Serves twice: as the expected result of post(7), and to tell whether 7 must show up in the
    // recorder.
    bool taken;
    // Must stay false for states whose thread already runs, since start() on a running worker
    // throws std::logic_error.
    bool startAfter;  // the thread does not run yet
};

const PostCase kPostCases[] = {
    {"fresh", [](WorkerThread<int>&, Recorder&) {}, false, true},
    {"accepted, not started", [](WorkerThread<int>& w, Recorder&) { w.accept(); }, true, true},
    {"started", [](WorkerThread<int>& w, Recorder& r) { w.start(r.jobs()); }, true, false},
    {"stopped",
     [](WorkerThread<int>& w, Recorder& r) {
         w.start(r.jobs());
         w.stop();
     },
     false, true},
    {"stopped, then accepted",
     [](WorkerThread<int>& w, Recorder& r) {
         w.start(r.jobs());
         w.stop();
         w.accept();
     },
     true, true},
    {"stopped, then started",
     [](WorkerThread<int>& w, Recorder& r) {
         w.start(r.jobs());
         w.stop();
         w.start(r.jobs());
     },
     true, false},
};

TEST(WorkerThreadTest, PostIsTakenOnlyWhileAccepting)
{
    for (const PostCase& c : kPostCases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        WorkerThread<int> worker;
        c.prepare(worker, recorder);
        EXPECT_EQ(worker.post(7), c.taken);
        if (c.startAfter) worker.start(recorder.jobs());  // keeps what accept() let in
        // Where the post was refused nothing is queued, so this succeeds and the recorder must be
        // empty.
        ASSERT_TRUE(worker.waitIdle(5s));
        EXPECT_EQ(recorder.seen(), c.taken ? std::vector<int>{7} : std::vector<int>{});
    }
}

TEST(WorkerThreadTest, StopWhileBusyJoinsAfterTheRunningJobAndDropsTheRest)
{
    Recorder recorder;
    WorkerThread<int> worker;
    worker.start(recorder.jobs());
    // Set before the first post, so that item 1 is the one held at the gate.
    recorder.holdNext = true;
    worker.post(1);
    worker.post(2);
    // Without this wait stop() could come before item 1 is taken, and then 1 would be dropped
    // along with 2.
    recorder.entered.wait();

    // stop() blocks until the held job ends, so it needs a thread of its own. A deferred launch
    // would not run it, and wait_for() would report deferred instead of timeout.
    auto stopped = std::async(std::launch::async, [&] { worker.stop(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "stop returned with the job still running";
    // Opened only after the 50 ms above, which give stop() time to take effect; otherwise the
    // worker could go on to item 2.
    recorder.gate.set_value();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(recorder.seen(), std::vector<int>{1});
    EXPECT_FALSE(worker.post(3));
}

TEST(WorkerThreadTest, WaitIdleWaitsForTheRunningJobOnly)
{
    Recorder recorder;
    WorkerThread<int> worker;
    // A zero timeout only asks for the present state and does not wait.
    EXPECT_TRUE(worker.waitIdle(0ms)) << "never started";
    worker.start(recorder.jobs());
    EXPECT_TRUE(worker.waitIdle(0ms)) << "nothing queued";

    recorder.holdNext = true;
    worker.post(1);
    recorder.entered.wait();
    EXPECT_FALSE(worker.waitIdle(20ms)) << "a job is running";
    recorder.gate.set_value();
    EXPECT_TRUE(worker.waitIdle(5s));
}

TEST(WorkerThreadTest, RefusesPostsBeyondItsCapacity)
{
    Recorder recorder;
    // The capacity counts waiting items, not the running one: 0 runs at the gate, 1 and 2 fill the
    // queue, and 3 is refused.
    WorkerThread<int> worker(2);
    worker.start(recorder.jobs());
    recorder.holdNext = true;
    worker.post(0);
    recorder.entered.wait();  // taken off the queue, running
    EXPECT_TRUE(worker.post(1));
    EXPECT_TRUE(worker.post(2));
    EXPECT_FALSE(worker.post(3));
    recorder.gate.set_value();
    ASSERT_TRUE(worker.waitIdle(5s));
    EXPECT_EQ(recorder.seen(), (std::vector<int>{0, 1, 2}));
}

// A job that switches its owner off stops the worker from inside: the stop
// must not wait for itself, and the next start joins the old thread.
TEST(WorkerThreadTest, StopFromItsOwnJobReturnsAndTheNextStartJoins)
{
    WorkerThread<int> worker;
    std::atomic<int> runs{0};
    std::atomic<bool> startThrew{false};
    WorkerThread<int>::Jobs jobs{[&](int&) {
        ++runs;
        worker.stop();
        try {
            // A thread cannot join itself, so starting again from inside the job has to throw. The
            // error is caught here so that the job can end normally.
            worker.start({[](int&) {}});
        } catch (const std::logic_error&) {
            startThrew = true;
        }
    }};
    worker.start(jobs);
    worker.post(1);
    // runs rises at the top of the job, before stop() and start() are tried. Only an idle worker
    // as well shows that the job is over and startThrew is final.
    ASSERT_TRUE(eventually([&] { return runs == 1 && worker.waitIdle(0ms); }));
    EXPECT_TRUE(startThrew);
    EXPECT_TRUE(worker.stopping());
    EXPECT_FALSE(worker.post(2));

    worker.start(jobs);
    EXPECT_TRUE(worker.post(3));
    EXPECT_TRUE(eventually([&] { return runs == 2; }));
}

TEST(WorkerThreadTest, QuietJobRunsWhileNothingComes)
{
    WorkerThread<int> worker;
    worker.setQuietInterval(5ms);
    std::atomic<int> quiet{0};
    std::atomic<bool> begun{false};
    std::atomic<bool> begunFirst{true};
    worker.start({[](int&) {},
                  [&] {
                      // Clears the flag if a quiet run ever comes before the third job, which has
                      // to run first on the new thread.
                      if (!begun) begunFirst = false;
                      ++quiet;
                  },
                  [&] { begun = true; }});
    EXPECT_TRUE(eventually([&] { return quiet >= 3; }));
    EXPECT_THROW(worker.start({[](int&) {}}), std::logic_error) << "already running";
    EXPECT_TRUE(begunFirst);
    worker.stop();
    const int afterStop = quiet;
    // Four quiet intervals of 5 ms, long enough for a quiet job that survived stop() to raise the
    // count.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(quiet, afterStop);
}

}  // namespace
}  // namespace talu::test
