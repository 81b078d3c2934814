// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/thread/ThreadSafety.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace talu::platform::thread {

// A thread of its own that runs posted items one at a time, in posting
// order, with no lock of ours held, so a job may take the owner's locks.
//
//   accept()   posts are queued from now on; they wait for start().
//   start()    accepts (keeping what accept() let in) and runs a new thread;
//              one left by a stop on itself is joined first. Throws
//              std::logic_error while a thread runs, or on the worker's own
//              thread.
//   post()     false, and the item dropped, before the first accept() or
//              start(), after stop(), or while `capacity` items wait.
//   stop()     refuses posts, drops what waits, and joins the thread after
//              the job under way. Called by a job, it returns at once; the
//              thread ends after that job and is joined by the next start()
//              or the destructor.
//   waitIdle() true once nothing waits and no job runs; false on timeout.
//
// With a quiet job, a wait that sees no item for quietInterval() runs it.
// Jobs must not throw (the process would end). Destroy the worker on a
// thread other than its own.
template <class Item>
class WorkerThread {
public:
    struct Jobs {
        std::function<void(Item&)> item;   // each posted item
        std::function<void()> quiet = {};  // nothing came for quietInterval()
        std::function<void()> begin = {};  // first, on the new thread
    };

    explicit WorkerThread(size_t capacity = std::numeric_limits<size_t>::max()) : m_capacity(capacity) {}

    ~WorkerThread()
    {
        stop();
        if (m_thread.joinable()) m_thread.join();  // left by a stop on itself
    }

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void accept() EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        m_quit = false;
        m_accepting = true;
    }

    void start(Jobs jobs) EXCLUDES(m_mutex)
    {
        if (m_thread.joinable()) {
            if (onWorkerThread()) throw std::logic_error("WorkerThread: started from its own thread");
            if (!stopping()) throw std::logic_error("WorkerThread: started while running");
            m_thread.join();
        }
        m_jobs = std::move(jobs);
        accept();
        m_thread = std::thread([this] { run(); });
    }

    bool post(Item item) EXCLUDES(m_mutex)
    {
        {
            MutexLock lock(m_mutex);
            if (!m_accepting || m_queue.size() >= m_capacity) return false;
            m_queue.push_back(std::move(item));
        }
        m_wake.notifyOne();
        return true;
    }

    void stop() EXCLUDES(m_mutex)
    {
        bool own;
        {
            MutexLock lock(m_mutex);
            m_quit = true;
            m_accepting = false;
            m_queue.clear();
            own = m_workerId == std::this_thread::get_id();
        }
        m_wake.notifyAll();
        m_idle.notifyAll();
        if (!own && m_thread.joinable()) m_thread.join();
    }

    // Drops what waits; the job under way goes on.
    void discard() EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        m_queue.clear();
    }

    // Between stop() and the next accept() or start().
    bool stopping() const EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        return m_quit;
    }

    bool onWorkerThread() const EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        return m_workerId == std::this_thread::get_id();
    }

    bool waitIdle(std::chrono::milliseconds timeout) EXCLUDES(m_mutex)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        MutexLock lock(m_mutex);
        while (!idle())
            if (!m_idle.waitUntil(m_mutex, deadline)) return idle();
        return true;
    }

    std::chrono::milliseconds quietInterval() const EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        return m_quietInterval;
    }

    // Used from the next wait on.
    void setQuietInterval(std::chrono::milliseconds interval) EXCLUDES(m_mutex)
    {
        MutexLock lock(m_mutex);
        m_quietInterval = interval;
    }

private:
    bool idle() const REQUIRES(m_mutex) { return m_queue.empty() && !m_busy; }

    void run() EXCLUDES(m_mutex)
    {
        // Known before any job runs: one that stops the worker must not
        // wait for itself.
        {
            MutexLock lock(m_mutex);
            m_workerId = std::this_thread::get_id();
        }
        if (m_jobs.begin) m_jobs.begin();
        MutexLock lock(m_mutex);
        for (;;) {
            const bool ready = waitForItem();
            if (m_quit) break;
            std::optional<Item> item;
            if (ready) {
                item.emplace(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            m_busy = true;
            lock.unlock();
            if (item)
                m_jobs.item(*item);
            else
                m_jobs.quiet();
            lock.lock();
            m_busy = false;
            if (m_queue.empty()) m_idle.notifyAll();
        }
        m_idle.notifyAll();
    }

    // Returns with an item waiting or m_quit set (true), or after a quiet
    // interval with neither (false).
    bool waitForItem() REQUIRES(m_mutex)
    {
        if (!m_jobs.quiet) {
            while (!m_quit && m_queue.empty()) m_wake.wait(m_mutex);
            return true;
        }
        const auto deadline = std::chrono::steady_clock::now() + m_quietInterval;
        while (!m_quit && m_queue.empty())
            if (!m_wake.waitUntil(m_mutex, deadline)) return m_quit || !m_queue.empty();
        return true;
    }

    const size_t m_capacity;
    mutable Mutex m_mutex;
    CondVar m_wake;  // worker: an item or quit
    CondVar m_idle;  // waitIdle(): nothing waits and no job runs
    std::deque<Item> m_queue GUARDED_BY(m_mutex);
    bool m_accepting GUARDED_BY(m_mutex) = false;
    bool m_quit GUARDED_BY(m_mutex) = false;
    bool m_busy GUARDED_BY(m_mutex) = false;
    std::chrono::milliseconds m_quietInterval GUARDED_BY(m_mutex){500};
    std::thread::id m_workerId GUARDED_BY(m_mutex);
    Jobs m_jobs;           // set while no thread runs
    std::thread m_thread;  // the owner's: start(), stop(), the destructor
};

}  // namespace talu::platform::thread
