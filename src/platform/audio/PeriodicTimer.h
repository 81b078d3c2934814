// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/thread/ThreadSafety.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace talu::platform::audio {

// A 1 ms tick source shared by every self-driven generator of the process.
//
// subscribe() returns a Subscription; the callback runs once per tick on the
// timer's thread (the real timer) or on the thread that ticks (the manual
// timer) until the Subscription is destroyed or reset. Destroying it returns
// only once the callback is not running and will not run again, so it must
// not be destroyed from inside a tick callback. Callbacks must be short: they
// run one after another with the timer's lock held.
class PeriodicTimer {
public:
    using Callback = std::function<void()>;
    static constexpr std::chrono::milliseconds kPeriod{1};

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { reset(); }

        // Ends the subscription now (no-op when empty).
        void reset();
        explicit operator bool() const { return bool(m_timer); }

    private:
        friend class PeriodicTimer;
        Subscription(std::shared_ptr<PeriodicTimer> timer, uint64_t id) : m_timer(std::move(timer)), m_id(id) {}

        std::shared_ptr<PeriodicTimer> m_timer;  // keeps the timer alive while subscribed
        uint64_t m_id = 0;
    };

    virtual ~PeriodicTimer() = default;

    // Any thread except a tick callback.
    static Subscription subscribe(std::shared_ptr<PeriodicTimer> timer, Callback callback);

    // The timer that generators subscribe to: the installed one, else the
    // process's real timer. install(nullptr) goes back to the real timer.
    // Install on the main thread while no generator runs.
    static void install(std::shared_ptr<PeriodicTimer> timer);
    static std::shared_ptr<PeriodicTimer> current();

protected:
    virtual void add(uint64_t id, Callback callback) = 0;
    virtual void remove(uint64_t id) = 0;
};

// The real timer: one thread that wakes on an absolute CLOCK_MONOTONIC
// schedule every millisecond. The thread exists only while there is at least
// one subscriber: it starts with the first and is joined with the last.
//
// A thread that was held up (a busy core, a stopped process) catches up:
// the ticks it missed follow at once, so a generator makes up the buffers it
// owes and the sound queued ahead of it is refilled. Only a stall longer
// than `maxCatchUp` loses ticks, all but the last `maxCatchUp` of them: by
// then the sound ran out anyway, and making up all of it would only leave
// the output that much further behind for good.
class RealPeriodicTimer final : public PeriodicTimer {
public:
    // Longer than the pilot's cushion (the 325 ms its output keeps queued),
    // so that every stall it can ride out is made up whole.
    static constexpr std::chrono::milliseconds kMaxCatchUp{350};

    explicit RealPeriodicTimer(std::chrono::milliseconds maxCatchUp = kMaxCatchUp);
    ~RealPeriodicTimer() override;

    // Ticks dispatched since the thread last started.
    uint64_t ticks() const;
    bool threadRunning() const;

protected:
    void add(uint64_t id, Callback callback) override;
    void remove(uint64_t id) override;

private:
    struct Entry {
        uint64_t id;
        Callback callback;
    };

    void run();
    void stopThread() REQUIRES(m_joinMutex, m_mutex);

    const int64_t m_maxCatchUpNs;
    // Serialises starting and joining the thread; the top of the generator
    // clock's chain. The thread is joined holding it alone.
    thread::Mutex m_joinMutex ACQUIRED_BEFORE(m_mutex);
    // Held while callbacks run, so a callback's own locks come after it.
    mutable thread::Mutex m_mutex;
    std::vector<Entry> m_entries GUARDED_BY(m_mutex);
    bool m_quit GUARDED_BY(m_mutex) = false;
    uint64_t m_ticks GUARDED_BY(m_mutex) = 0;
    std::thread m_thread GUARDED_BY(m_mutex);
};

}  // namespace talu::platform::audio
