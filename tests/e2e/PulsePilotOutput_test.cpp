// SPDX-License-Identifier: Apache-2.0
// The pilot output's use of a playback stream: opened and paused at once,
// buffers written while paused and not heard, then restarted, fed one new
// buffer per completion with about 7 in flight, and finally reset and
// closed. What plays must be the buffers, bit-exact and without a gap, and
// no completion may come before its buffer was heard.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"

namespace talu::test {
namespace {

using namespace platform::audio;

constexpr double kBufferMs = 1000.0 * kPilotBufferFrames / 22050.0;
constexpr double kEarlyToleranceMs = 15.0;
constexpr size_t kInFlight = 7;

using PulsePilotOutputTest = PulseE2e;

TEST_F(PulsePilotOutputTest, pilotStylePrefillPausedThenFedPerCompletionPlaysContinuously)
{
    startRecorder();
    auto out = m_backend->createWaveOut({"Pilot tone", "production"});
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kLineFormat, log.handler()), kResultOk);
    ASSERT_EQ(out->pause(), kResultOk);

    const size_t total = 30;
    const auto pilot = sineSamples(3300.0, 20000.0 / 32767.0, total * kPilotBufferFrames, 22050, 0, 0.5);
    Blocks buffers(pilot, kPilotBufferFrames);
    for (auto& h : buffers.headers) ASSERT_EQ(out->prepare(&h), kResultOk);

    const size_t before = m_recorder.frames();
    size_t written = 0;
    for (; written < kInFlight; ++written) ASSERT_EQ(out->write(&buffers.headers[written]), kResultOk);

    // Paused: a quarter of a second passes in silence and nothing completes.
    ASSERT_TRUE(m_recorder.waitForMoreFrames(22050 / 4, 2s));
    EXPECT_EQ(firstNonZero(m_recorder.samples(), before), std::nullopt) << "heard while paused";
    EXPECT_EQ(log.count(), 0u) << "completed while paused";

    const auto tRestart = PulseNoticeLog::Clock::now();
    ASSERT_EQ(out->restart(), kResultOk);
    while (written < total) {
        ASSERT_TRUE(log.waitForCount(written - kInFlight + 1, 2s)) << "stalled after " << log.count();
        ASSERT_EQ(out->write(&buffers.headers[written++]), kResultOk);
    }
    ASSERT_TRUE(log.waitForCount(total - 4, 3s));

    const auto tReset = PulseNoticeLog::Clock::now();
    ASSERT_EQ(out->reset(), kResultOk);
    ASSERT_EQ(out->close(), kResultOk);
    EXPECT_FALSE(out->isOpen());

    const auto notices = log.notices();
    ASSERT_EQ(notices.size(), total);
    size_t played = 0;
    for (size_t i = 0; i < total; ++i) {
        EXPECT_EQ(notices[i].header, &buffers.headers[i]) << "completion " << i << " out of order";
        if (notices[i].time >= tReset) continue;  // handed back by the reset
        ++played;
        EXPECT_GE(millisecondsBetween(tRestart, notices[i].time), double(i + 1) * kBufferMs - kEarlyToleranceMs)
            << "buffer " << i << " completed before it could have played";
    }
    EXPECT_GE(played, total - 4);

    // Every buffer reported played is on the line, bit-exact, back to back.
    ASSERT_TRUE(m_recorder.waitForMoreFrames(22050 / 4, 2s));
    const auto rec = m_recorder.samples();
    const auto heard = std::span<const int16_t>(pilot).first(played * kPilotBufferFrames);
    const auto start = findSequence(rec, heard, 0, before);
    ASSERT_TRUE(start) << "longest matching prefix " << longestMatchedPrefix(rec, heard) << " of " << heard.size();
    EXPECT_EQ(firstNonZero(rec, before), *start);
    // Reset and close stopped the sound at once.
    const auto last = lastNonZero(rec);
    ASSERT_TRUE(last);
    EXPECT_LT(millisecondsBetween(tReset, m_recorder.arrivalOf(*last)->time), 100.0);
    EXPECT_LE(*last + 1, *start + pilot.size());
}

}  // namespace
}  // namespace talu::test
