// SPDX-License-Identifier: Apache-2.0
#include "support/PulseNoticeLog.h"

namespace talu::test {

// Collects notices from whichever thread calls the handler and lets the test wait for a number of
// them, all under m_mutex. The handler keeps a bare `this`, so the log must outlive whoever holds
// it.
std::function<void(platform::audio::WaveHeader*)> PulseNoticeLog::handler()
{
    return [this](platform::audio::WaveHeader* h) {
        {
            std::lock_guard lock(m_mutex);
            m_notices.push_back({h, h->dwFlags, h->dwBytesRecorded, Clock::now(), std::this_thread::get_id()});
        }
        m_changed.notify_all();
    };
}

bool PulseNoticeLog::waitForCount(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Checked before sleeping too, so notices that came earlier count.
    return m_changed.wait_for(lock, timeout, [&] { return m_notices.size() >= count; });
}

size_t PulseNoticeLog::count() const
{
    std::lock_guard lock(m_mutex);
    return m_notices.size();
}

std::vector<PulseNoticeLog::Notice> PulseNoticeLog::notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

}  // namespace talu::test
