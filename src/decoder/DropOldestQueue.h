// SPDX-License-Identifier: Apache-2.0
#pragma once

// A bounded queue between the decoding thread and a slow consumer (a
// command, a broker). push() never waits: when the queue is full the oldest
// item makes room and is counted, so a consumer that falls behind loses the
// stalest events, never the decoder's time.

#include "platform/thread/ThreadSafety.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace talu::decoder {

template <class Item>
class DropOldestQueue {
public:
    explicit DropOldestQueue(size_t capacity) : m_capacity(capacity < 1 ? 1 : capacity) {}

    // Any thread. False (and the item dropped, not counted) after close().
    bool push(Item item) EXCLUDES(m_mutex)
    {
        {
            platform::thread::MutexLock lock(m_mutex);
            if (m_closed) return false;
            if (m_items.size() >= m_capacity) {
                m_items.pop_front();
                ++m_dropped;
            }
            m_items.push_back(std::move(item));
        }
        m_wake.notifyAll();
        return true;
    }

    // Waits until an item is there (and takes it), until the deadline, or
    // until the queue is closed and empty; nothing in the last two cases.
    // What was pushed before close() is still handed out.
    std::optional<Item> pop(std::chrono::steady_clock::time_point deadline) EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        while (m_items.empty() && !m_closed)
            if (!m_wake.waitUntil(m_mutex, deadline)) break;
        if (m_items.empty()) return std::nullopt;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // Puts an item back at the head, to be taken next (a send that failed).
    // In a full queue it is the oldest there, so it is the one dropped.
    void giveBack(Item item) EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        if (m_items.size() >= m_capacity) {
            ++m_dropped;
            return;
        }
        m_items.push_front(std::move(item));
    }

    // The same with no deadline: nothing only once closed and empty.
    std::optional<Item> pop() EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        while (m_items.empty() && !m_closed) m_wake.wait(m_mutex);
        if (m_items.empty()) return std::nullopt;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // Refuses new items and wakes every pop().
    void close() EXCLUDES(m_mutex)
    {
        {
            platform::thread::MutexLock lock(m_mutex);
            m_closed = true;
        }
        m_wake.notifyAll();
    }

    bool closed() const EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        return m_closed;
    }

    // Items pushed out by newer ones since the queue was made.
    uint64_t dropped() const EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        return m_dropped;
    }

    size_t size() const EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        return m_items.size();
    }

private:
    const size_t m_capacity;
    mutable platform::thread::Mutex m_mutex;
    platform::thread::CondVar m_wake;
    std::deque<Item> m_items GUARDED_BY(m_mutex);
    uint64_t m_dropped GUARDED_BY(m_mutex) = 0;
    bool m_closed GUARDED_BY(m_mutex) = false;
};

}  // namespace talu::decoder
