// SPDX-License-Identifier: Apache-2.0
// Losing the sound server: open devices turn lost() and their calls fail
// with error codes instead of hanging or crashing; reset and close still
// work; opening without a server fails at once; once the server is back, a
// fresh open() connects again and plays.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"
#include "support/Eventually.h"

#include <thread>

namespace talu::test {
namespace {

using namespace platform::audio;

// Uses the steady clock, so a change of the system time cannot upset the limits below.
double msSince(std::chrono::steady_clock::time_point t)
{
    return millisecondsBetween(t, std::chrono::steady_clock::now());
}

using PulseServerLossTest = PulseE2e;

TEST_F(PulseServerLossTest, openDevicesTurnLostFailWithCodesAndStillResetAndClose)
{
    auto out = m_backend->createWaveOut({"Tone output", {}});
    auto in = m_backend->createWaveIn({"Line monitor", {}});
    PulseNoticeLog outLog, inLog;
    ASSERT_EQ(out->open(kLineFormat, outLog.handler()), kResultOk);
    ASSERT_EQ(in->open(kLineFormat, inLog.handler()), kResultOk);

    // 41 blocks: 40 are queued, 40 * 1103 / 22050 = 2 s of sound, and the last is kept back for
    // the calls made after the loss.
    const auto tone = sineSamples(1000.0, 0.85, 41 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    for (auto& h : blocks.headers) ASSERT_EQ(out->prepare(&h), kResultOk);
    for (size_t i = 0; i < 40; ++i) ASSERT_EQ(out->write(&blocks.headers[i]), kResultOk);
    // One allocation cut into four buffers of 2048 bytes, 1024 frames or about 46 ms each.
    std::vector<char> capture(2048 * 4);
    WaveHeader buffers[4];
    for (int i = 0; i < 4; ++i) {
        buffers[i].lpData = capture.data() + 2048 * i;
        buffers[i].dwBufferLength = 2048;
        ASSERT_EQ(in->prepare(&buffers[i]), kResultOk);
        ASSERT_EQ(in->addBuffer(&buffers[i]), kResultOk);
    }
    ASSERT_EQ(in->start(), kResultOk);

    m_daemon.kill();
    // The loss shows up some time after the kill, so it is polled for. The error codes below hold
    // only once both devices report it.
    ASSERT_TRUE(eventually([&] { return out->lost() && in->lost(); }, 3s)) << "loss not noticed";

    // Prepared but never written, so its own state gives write no reason to refuse; the result
    // comes from the lost server.
    WaveHeader& spare = blocks.headers[40];
    EXPECT_EQ(out->write(&spare), kResultNoDriver);
    EXPECT_EQ(out->prepare(&spare), kResultNoDriver);
    EXPECT_EQ(out->pause(), kResultNoDriver);
    EXPECT_EQ(out->restart(), kResultNoDriver);
    EXPECT_EQ(in->addBuffer(&buffers[0]), kResultNoDriver);
    EXPECT_EQ(in->start(), kResultNoDriver);

    // One limit for both resets: neither may sit out a wait for a server that is gone.
    const auto tReset = std::chrono::steady_clock::now();
    EXPECT_EQ(out->reset(), kResultOk);
    EXPECT_EQ(in->reset(), kResultOk);
    EXPECT_LT(msSince(tReset), 500.0);
    // Counts blocks completed before the kill together with those the reset returned. Each was
    // written once, so 40 also means none was reported twice.
    EXPECT_EQ(outLog.count(), 40u) << "every written block comes back, played or not";
    EXPECT_EQ(inLog.count(), 4u);
    EXPECT_EQ(out->close(), kResultOk);
    EXPECT_EQ(in->close(), kResultOk);

    // No server: open fails with a code, quickly.
    auto next = m_backend->createWaveOut({"Tone output", {}});
    PulseNoticeLog nextLog;
    const auto tOpen = std::chrono::steady_clock::now();
    EXPECT_EQ(next->open(kLineFormat, nextLog.handler()), kResultNoDriver);
    EXPECT_LT(msSince(tOpen), 1000.0);
    EXPECT_FALSE(next->isOpen());
    // After a failed open the device counts as closed, not lost, hence the invalid handle instead
    // of the missing driver.
    EXPECT_EQ(next->write(&spare), kResultInvalidHandle);

    // The server is back: a fresh open connects again and plays.
    ASSERT_TRUE(m_daemon.restart()) << m_daemon.lastError();
    // The same device object and the same backend are used again; neither has to be created anew
    // after the loss.
    ASSERT_EQ(next->open(kLineFormat, nextLog.handler()), kResultOk);
    EXPECT_FALSE(next->lost());
    for (size_t i = 0; i < 10; ++i) {
        // These headers were prepared on the first device and never unprepared. Clearing the flags
        // lets the new device prepare them from scratch, which is possible because the reset has
        // already handed them back.
        blocks.headers[i].dwFlags = 0;
        ASSERT_EQ(next->prepare(&blocks.headers[i]), kResultOk);
        ASSERT_EQ(next->write(&blocks.headers[i]), kResultOk);
    }
    // Ten blocks are about 0.5 s of sound, well inside the 3 s. Completions stand for playing
    // here, as no recorder runs.
    EXPECT_TRUE(nextLog.waitForCount(10, 3s)) << "nothing played after the server came back";
    EXPECT_EQ(next->close(), kResultOk);
}

TEST_F(PulseServerLossTest, openWithoutAServerFailsAtOnceForBothDirections)
{
    // Stopped before any device opens, so this covers a first connection that fails, not one that
    // breaks.
    m_daemon.stop();
    auto out = m_backend->createWaveOut({"Tone output", {}});
    auto in = m_backend->createWaveIn({"Line monitor", {}});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(out->open(kLineFormat, {}), kResultNoDriver);
    EXPECT_EQ(in->open(kLineFormat, {}), kResultNoDriver);
    EXPECT_LT(msSince(t0), 1000.0);
    // A device that never opened has nothing to lose: lost() stays false and the later calls
    // report an invalid handle.
    EXPECT_FALSE(out->lost());
    EXPECT_EQ(out->reset(), kResultInvalidHandle);
    EXPECT_EQ(in->close(), kResultInvalidHandle);
}

}  // namespace
}  // namespace talu::test
