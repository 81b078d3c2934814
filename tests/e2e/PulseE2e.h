// SPDX-License-Identifier: Apache-2.0
#pragma once

// Shared set-up of the end-to-end tests of the PulseAudio backend: a private
// daemon with a null sink per test, the backend, a recorder on the sink's
// monitor, and blocks of known samples.

#include "platform/audio/PulseBackend.h"
#include "support/PulseDaemon.h"
#include "support/PulseNoticeLog.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace talu::test {

using namespace std::chrono_literals;
using platform::audio::PcmFormat;
using platform::audio::PulseBackend;
using platform::audio::WaveHeader;

inline constexpr PcmFormat kLineFormat{22050, 1, 16};
inline constexpr size_t kToneBlockFrames = 1103;
inline constexpr size_t kPilotBufferFrames = 1024;

// Headers over consecutive slices of a signal, each with its own memory.
struct Blocks {
    std::vector<std::vector<char>> memory;
    std::vector<WaveHeader> headers;

    Blocks(std::span<const int16_t> signal, size_t framesPerBlock)
    {
        for (size_t at = 0; at < signal.size(); at += framesPerBlock)
            memory.push_back(toBytes(signal.subspan(at, std::min(framesPerBlock, signal.size() - at))));
        headers.resize(memory.size());
        for (size_t i = 0; i < memory.size(); ++i) {
            headers[i].lpData = memory[i].data();
            headers[i].dwBufferLength = uint32_t(memory[i].size());
        }
    }
    size_t size() const { return headers.size(); }
};

inline double millisecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

class PulseE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        m_backend = PulseBackend::create();
    }

    // Records the monitor and waits for its first data, which a fresh
    // recording of a null sink's monitor delivers late.
    void startRecorder()
    {
        ASSERT_TRUE(m_recorder.start());
        ASSERT_TRUE(m_recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    }

    PulseDaemon m_daemon;
    std::shared_ptr<PulseBackend> m_backend;
    PulseRecorder m_recorder;
};

}  // namespace talu::test
