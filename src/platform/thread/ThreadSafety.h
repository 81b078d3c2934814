// SPDX-License-Identifier: Apache-2.0
#pragma once

// Lock annotations that clang's -Wthread-safety checks at compile time
// (which lock guards a member, which a function needs held or must not
// hold, which lock comes first). Other compilers see nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TALU_TS_ATTR(x) __attribute__((x))
#else
#define TALU_TS_ATTR(x)
#endif

#define CAPABILITY(x) TALU_TS_ATTR(capability(x))
#define SCOPED_CAPABILITY TALU_TS_ATTR(scoped_lockable)
#define GUARDED_BY(x) TALU_TS_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) TALU_TS_ATTR(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TALU_TS_ATTR(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TALU_TS_ATTR(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TALU_TS_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TALU_TS_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TALU_TS_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TALU_TS_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TALU_TS_ATTR(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TALU_TS_ATTR(lock_returned(x))
#define ASSERT_CAPABILITY(x) TALU_TS_ATTR(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS TALU_TS_ATTR(no_thread_safety_analysis)

namespace talu::platform::thread {

// std::mutex with the annotations the standard library's lacks.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds a Mutex for its scope; unlock() and lock() let go of it and take it
// back inside the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() RELEASE()
    {
        if (m_held) m_mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE()
    {
        m_mutex.unlock();
        m_held = false;
    }
    void lock() ACQUIRE()
    {
        m_mutex.lock();
        m_held = true;
    }

private:
    Mutex& m_mutex;
    bool m_held = true;
};

// A condition variable over a Mutex the caller holds; the waits let go of it
// and take it back before they return.
class CondVar {
public:
    void wait(Mutex& mutex) REQUIRES(mutex)
    {
        std::unique_lock lock(mutex.m_mutex, std::adopt_lock);
        m_cv.wait(lock);
        lock.release();  // still held, by the caller's lock
    }
    // False once the deadline has passed.
    bool waitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex)
    {
        std::unique_lock lock(mutex.m_mutex, std::adopt_lock);
        const bool woken = m_cv.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return woken;
    }
    void notifyOne() { m_cv.notify_one(); }
    void notifyAll() { m_cv.notify_all(); }

private:
    std::condition_variable m_cv;
};

}  // namespace talu::platform::thread
