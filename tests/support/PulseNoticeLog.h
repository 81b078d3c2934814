// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveHeader.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talu::test {

// Records the done/filled notices of a device, with when and on which
// thread they came and the header's flags at that moment, and lets the
// test wait for them. The handler only records and wakes, as the device
// contract asks.
class PulseNoticeLog {
public:
    using Clock = std::chrono::steady_clock;

    struct Notice {
        platform::audio::WaveHeader* header;
        uint32_t flags;
        uint32_t bytesRecorded;
        Clock::time_point time;
        std::thread::id thread;
    };

    std::function<void(platform::audio::WaveHeader*)> handler();

    // Waits until at least `count` notices came; false on a timeout.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;
    size_t count() const;
    std::vector<Notice> notices() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

}  // namespace talu::test
