// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>

namespace talu::platform::audio {

// The one threaded mainloop of a PulseBackend: its thread runs every
// callback of every context and stream of the backend.
//
// Owns the pa_threaded_mainloop; the thread starts in the constructor and is
// stopped and joined in the destructor (which must not run on that thread).
class PulseMainloop {
public:
    PulseMainloop();
    ~PulseMainloop();
    PulseMainloop(const PulseMainloop&) = delete;
    PulseMainloop& operator=(const PulseMainloop&) = delete;

    // False when the mainloop could not be made or started; every open on
    // the backend then fails with kResultNoDriver.
    bool isRunning() const { return m_running; }

    pa_threaded_mainloop* handle() const { return m_loop; }
    pa_mainloop_api* api() const;
    bool inLoopThread() const;

    // Wakes every wait() in progress. Any thread; callbacks call it to say
    // that some state changed.
    void signal() const;

    // Waits, with the lock held by a MainloopLock on this thread, until
    // done() is true or the deadline passes; done() is checked after every
    // wake-up. Returns done(). On the loop thread it never waits (a callback
    // must not), it only checks done() once.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

private:
    pa_threaded_mainloop* m_loop = nullptr;
    bool m_running = false;
};

// Holds the mainloop lock for its scope. Taken on the loop thread itself (a
// helper reached from a callback, which already holds the lock) it does
// nothing, so shared helpers may use it from both sides.
class MainloopLock {
public:
    explicit MainloopLock(const PulseMainloop& loop);
    ~MainloopLock();
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
    bool m_locked;
};

}  // namespace talu::platform::audio
