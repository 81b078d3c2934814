// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/thread/ThreadSafety.h"

#include <chrono>

namespace talu::platform::audio {

// An event object: set() wakes one waiter, or the next one to wait; the
// event clears itself when a wait takes it. Safe from any thread.
class AutoResetEvent {
public:
    void set() EXCLUDES(m_mutex)
    {
        {
            thread::MutexLock lock(m_mutex);
            m_signalled = true;
        }
        m_cv.notifyOne();
    }

    // True when the event was taken, false on timeout.
    bool wait(std::chrono::milliseconds timeout) EXCLUDES(m_mutex)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        thread::MutexLock lock(m_mutex);
        while (!m_signalled)
            if (!m_cv.waitUntil(m_mutex, deadline) && !m_signalled) return false;
        m_signalled = false;
        return true;
    }

private:
    thread::Mutex m_mutex;  // a leaf
    thread::CondVar m_cv;
    bool m_signalled GUARDED_BY(m_mutex) = false;
};

}  // namespace talu::platform::audio
