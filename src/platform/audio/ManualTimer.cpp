// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/ManualTimer.h"

namespace talu::platform::audio {

// Runs the registered callbacks on the caller's thread, one full round per requested tick, under
// the same lock that guards adding and removing entries.
void ManualTimer::tick(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        // Taken anew for each tick, so another thread can add or remove entries between two ticks.
        thread::MutexLock lock(m_mutex);
        ++m_ticks;
        for (auto& entry : m_entries) entry.callback();
    }
}

size_t ManualTimer::subscribers() const
{
    thread::MutexLock lock(m_mutex);
    return m_entries.size();
}

uint64_t ManualTimer::ticks() const
{
    thread::MutexLock lock(m_mutex);
    return m_ticks;
}

void ManualTimer::add(uint64_t id, Callback callback)
{
    thread::MutexLock lock(m_mutex);
    m_entries.push_back({id, std::move(callback)});
}

void ManualTimer::remove(uint64_t id)
{
    thread::MutexLock lock(m_mutex);
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
}

}  // namespace talu::platform::audio
