// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PeriodicTimer.h"
#include "platform/thread/ThreadSafety.h"

#include <vector>

namespace talu::platform::audio {

// A timer for tests: nothing ticks until tick() is called. Callbacks run on
// the thread that calls tick().
class ManualTimer final : public PeriodicTimer {
public:
    // Delivers `count` ticks to every subscriber, one tick at a time.
    void tick(uint64_t count = 1);
    size_t subscribers() const;
    uint64_t ticks() const;

protected:
    void add(uint64_t id, Callback callback) override;
    void remove(uint64_t id) override;

private:
    struct Entry {
        uint64_t id;
        Callback callback;
    };

    // Held while callbacks run, so remove() waits for a tick under way; the
    // test's stand-in for RealPeriodicTimer::m_mutex, in the same place of
    // the lock order (before the generator's lock that a tick takes).
    mutable thread::Mutex m_mutex;
    std::vector<Entry> m_entries GUARDED_BY(m_mutex);
    uint64_t m_ticks GUARDED_BY(m_mutex) = 0;
};

}  // namespace talu::platform::audio
