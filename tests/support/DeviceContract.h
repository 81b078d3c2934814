// SPDX-License-Identifier: Apache-2.0
#pragma once

// The WaveOut/WaveIn contract as every backend must keep it, written once
// and instantiated per backend:
//
//     INSTANTIATE_TYPED_TEST_SUITE_P(Name, DeviceContract, SomeBackendType);
//
// A backend type is default-constructible and has
//   bool start();                          // false: the backend cannot run
//   platform::audio::SoundBackend& backend();
//   void letTimePass(std::chrono::milliseconds);  // the device's clock moves on
//   bool waitForNotices(const PulseNoticeLog&, size_t count);  // lets them come
//   void loseServer(); bool restoreServer();
// The line is mono 16-bit at 22050 Hz on both.

#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundBackend.h"
#include "support/Eventually.h"
#include "support/PulseNoticeLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace talu::test {

// Typed GoogleTest cases drive a playback and a capture device through their calls and check
// result codes, header flags and completion notices. The fixture starts one backend per test and
// hands out fresh, closed devices from it. A case usually opens a device with a PulseNoticeLog's
// handler, prepares and queues headers, waits for notices or resets, then closes and compares the
// log with what it queued. Time passes through the backend's own letTimePass and waitForNotices,
// so the cases do not depend on how a backend keeps its clock.
inline constexpr platform::audio::PcmFormat kContractLine{22050, 1, 16};
// One second of the line: 22050 frames of one 2-byte sample, 44100 bytes. A twentieth of it is
// 2205 bytes, which is 1102 whole frames (about 50 ms) and one odd byte.
inline constexpr uint32_t kContractBytesPerSecond = 2 * 22050;

// Headers of the given byte lengths, each over memory of its own.
struct ContractHeaders {
    // Owns the bytes that `headers` point into, so it has to live as long as a device may hold one
    // of the headers.
    std::vector<std::vector<char>> memory;
    std::vector<platform::audio::WaveHeader> headers;

    // Each header takes its length from the buffer it points at, so the two cannot disagree. Every
    // byte is 1, which makes each 16-bit sample 0x0101, or 257: quiet, but not silence.
    ContractHeaders(std::initializer_list<uint32_t> lengths)
    {
        for (const uint32_t bytes : lengths) memory.emplace_back(bytes, char(1));
        for (auto& m : memory) headers.push_back({m.data(), uint32_t(m.size())});
    }
    // `headers` does not grow after construction, so &h[i] stays the same address and can be
    // compared with the header in a notice. The index is not checked.
    platform::audio::WaveHeader& operator[](size_t i) { return headers[i]; }
};

// The base class depends on the template parameter, so test bodies have to reach these members
// through `this->`.
template <class Backend>
class DeviceContract : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs against a
    // backend that did not start.
    void SetUp() override { ASSERT_TRUE(m_devices.start()); }

    std::unique_ptr<platform::audio::WaveOut> output()
    {
        return m_devices.backend().createWaveOut({"Tone output", {}});
    }
    std::unique_ptr<platform::audio::WaveIn> input() { return m_devices.backend().createWaveIn({"Line monitor", {}}); }

    // Outlives the devices made from it: those are locals of the test body, while this goes with
    // the fixture object.
    Backend m_devices;
};

TYPED_TEST_SUITE_P(DeviceContract);

TYPED_TEST_P(DeviceContract, formatsTheDeviceCannotTakeAreRefusedAndLeaveItClosed)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    // Each row departs from the contract line in one field, so a refusal can be put down to that
    // field.
    const struct {
        const char* what;
        PcmFormat format;
    } cases[] = {
        {"12-bit samples", {22050, 1, 12}},
        {"no channels", {22050, 0, 16}},
        {"rate 0", {0, 1, 16}},
        {"more channels than the server mixes", {22050, 64, 16}},
    };
    for (const auto& c : cases) {
        // New devices for each row keep one refused open from influencing the next.
        auto out = this->output();
        auto in = this->input();
        EXPECT_EQ(out->open(c.format, {}), kResultBadFormat) << c.what;
        EXPECT_EQ(in->open(c.format, {}), kResultBadFormat) << c.what;
        EXPECT_FALSE(out->isOpen()) << c.what;
        EXPECT_FALSE(in->isOpen()) << c.what;
    }
}

TYPED_TEST_P(DeviceContract, playbackHeaderStateAndDeviceStateErrors)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    // 2206 bytes are 1103 frames, about 50 ms. The block has to be still queued while the calls
    // between its write and the reset are checked.
    ContractHeaders h{2206};
    // The header is unprepared as well, but the closed device is what gets reported:
    // kResultInvalidHandle comes before kResultUnprepared.
    EXPECT_EQ(out->write(&h[0]), kResultInvalidHandle);
    EXPECT_EQ(out->prepare(&h[0]), kResultInvalidHandle);
    EXPECT_EQ(out->close(), kResultInvalidHandle);

    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    // A second open is refused without closing the device; the next write is answered with a
    // header error, not with kResultInvalidHandle.
    EXPECT_EQ(out->open(kContractLine, log.handler()), kResultAllocated);
    EXPECT_EQ(out->write(&h[0]), kResultUnprepared);
    ASSERT_EQ(out->prepare(&h[0]), kResultOk);
    ASSERT_EQ(out->write(&h[0]), kResultOk);
    EXPECT_EQ(out->write(&h[0]), kResultStillPlaying);
    EXPECT_EQ(out->unprepare(&h[0]), kResultStillPlaying);
    EXPECT_EQ(out->close(), kResultStillPlaying);
    // The refused close must have changed nothing, or the reset below would have no open device to
    // work on.
    EXPECT_TRUE(out->isOpen());
    ASSERT_EQ(out->reset(), kResultOk);
    // Read without any waiting: the notice has to be in the log by the time reset returns.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(out->unprepare(&h[0]), kResultOk);
    EXPECT_EQ(h[0].dwFlags & kHeaderPrepared, 0u);
    EXPECT_EQ(out->close(), kResultOk);
    EXPECT_EQ(out->reset(), kResultInvalidHandle);
}

TYPED_TEST_P(DeviceContract, captureHeaderStateAndDeviceStateErrors)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto in = this->input();
    // 44100 bytes take a full second to fill.
    ContractHeaders h{kContractBytesPerSecond};  // far longer than the test
    EXPECT_EQ(in->prepare(&h[0]), kResultInvalidHandle);
    EXPECT_EQ(in->addBuffer(&h[0]), kResultInvalidHandle);
    EXPECT_EQ(in->start(), kResultInvalidHandle);
    EXPECT_EQ(in->reset(), kResultInvalidHandle);
    EXPECT_EQ(in->close(), kResultInvalidHandle);

    PulseNoticeLog log;
    ASSERT_EQ(in->open(kContractLine, log.handler()), kResultOk);
    EXPECT_EQ(in->open(kContractLine, log.handler()), kResultAllocated);
    EXPECT_EQ(in->addBuffer(&h[0]), kResultUnprepared);
    ASSERT_EQ(in->prepare(&h[0]), kResultOk);
    ASSERT_EQ(in->addBuffer(&h[0]), kResultOk);
    EXPECT_EQ(in->addBuffer(&h[0]), kResultStillPlaying);
    EXPECT_EQ(in->unprepare(&h[0]), kResultStillPlaying);
    EXPECT_EQ(in->close(), kResultStillPlaying);
    ASSERT_EQ(in->reset(), kResultOk);
    ASSERT_EQ(log.count(), 1u) << "reset returned before the buffer came back";
    // The mask leaves out other bits, such as the prepared one; of these two, done must be set and
    // in-queue must be clear.
    EXPECT_EQ(log.notices()[0].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone);
    // The only start() in this test was refused on the closed device, so nothing may have been
    // recorded.
    EXPECT_EQ(log.notices()[0].bytesRecorded, 0u) << "filled before start()";
    EXPECT_EQ(in->unprepare(&h[0]), kResultOk);
    EXPECT_EQ(in->close(), kResultOk);
    EXPECT_EQ(in->reset(), kResultInvalidHandle);
}

TYPED_TEST_P(DeviceContract, emptyAndOddLengthHeadersCompleteInQueueOrder)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    // The four headers share this memory. 2207 bytes hold 1103 whole frames, while lengths 0 and 1
    // hold none, so three of the headers have nothing to play. They must still complete, and not
    // overtake the one that does play.
    std::vector<char> memory(2207, 1);
    // Odd: the last byte is half a frame and is not played.
    WaveHeader headers[4] = {{memory.data(), 0}, {memory.data(), 2207}, {memory.data(), 0}, {memory.data(), 1}};
    for (auto& h : headers) {
        ASSERT_EQ(out->prepare(&h), kResultOk);
        ASSERT_EQ(out->write(&h), kResultOk);
    }
    // Fatal on failure, because the loop below indexes four notices.
    ASSERT_TRUE(this->m_devices.waitForNotices(log, 4));
    const auto notices = log.notices();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notices[i].header, &headers[i]) << i;
        EXPECT_EQ(notices[i].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone) << i;
    }
    // The headers are still prepared here; only queued ones keep a device from closing.
    EXPECT_EQ(out->close(), kResultOk);
}

TYPED_TEST_P(DeviceContract, pauseHoldsPlaybackUntilRestart)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    // Paused before the write, so that the block has no chance to begin.
    ASSERT_EQ(out->pause(), kResultOk);
    ContractHeaders h{kContractBytesPerSecond / 20};
    ASSERT_EQ(out->prepare(&h[0]), kResultOk);
    ASSERT_EQ(out->write(&h[0]), kResultOk);
    // Six times the length of the 50 ms block: a device that ignored the pause would have finished
    // it by now.
    this->m_devices.letTimePass(300ms);
    EXPECT_EQ(log.count(), 0u) << "played while paused";
    ASSERT_EQ(out->restart(), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 1)) << "never played after restart";
    EXPECT_EQ(out->close(), kResultOk);
}

// Expecting sound is only a hint: it is harmless on a closed device, keeps a
// paused one paused, and what is written after it plays and completes.
TYPED_TEST_P(DeviceContract, expectingSoundNeverStartsOrHoldsBackPlayback)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    // The call has no result to check, so the test looks at whether the device stayed closed.
    out->expectSound();
    EXPECT_FALSE(out->isOpen());
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    ASSERT_EQ(out->pause(), kResultOk);
    out->expectSound();
    ContractHeaders h{kContractBytesPerSecond / 20, kContractBytesPerSecond / 20};
    ASSERT_EQ(out->prepare(&h[0]), kResultOk);
    ASSERT_EQ(out->write(&h[0]), kResultOk);
    this->m_devices.letTimePass(300ms);
    EXPECT_EQ(log.count(), 0u) << "played while paused";
    ASSERT_EQ(out->restart(), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 1)) << "never played after restart";
    // The first block is done and nothing is queued, so this covers the hint on an idle, running
    // device, followed by a write.
    out->expectSound();
    ASSERT_EQ(out->prepare(&h[1]), kResultOk);
    ASSERT_EQ(out->write(&h[1]), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 2)) << "a block written while sound was expected never played";
    EXPECT_EQ(out->close(), kResultOk);
    out->expectSound();
    EXPECT_FALSE(out->isOpen());
}

// Saying that the sound ends neither starts a paused device nor drops any of
// what it holds, and a write after it plays as any other.
TYPED_TEST_P(DeviceContract, anEndedSoundPlaysWholeOnlyWhenNotPausedAndAWriteAfterItPlaysToo)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    // On a device not yet opened this must have no effect on the open that follows.
    out->soundEnds();
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    ASSERT_EQ(out->pause(), kResultOk);
    ContractHeaders h{kContractBytesPerSecond / 20, kContractBytesPerSecond / 20, kContractBytesPerSecond / 20};
    // Two blocks go in before the end is announced; the third is kept for after it.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(out->prepare(&h[i]), kResultOk);
        ASSERT_EQ(out->write(&h[i]), kResultOk);
    }
    out->soundEnds();
    this->m_devices.letTimePass(300ms);
    EXPECT_EQ(log.count(), 0u) << "played while paused";
    ASSERT_EQ(out->restart(), kResultOk);
    // Both notices are needed: one alone would mean the end had cut off the second block.
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 2)) << "the ended sound did not play whole";
    out->soundEnds();
    ASSERT_EQ(out->prepare(&h[2]), kResultOk);
    ASSERT_EQ(out->write(&h[2]), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 3)) << "a block written after the end never played";
    EXPECT_EQ(out->close(), kResultOk);
    out->soundEnds();
    EXPECT_FALSE(out->isOpen());
}

// Reset stops long blocks at once, hands each back once in order before it
// returns, and leaves the device empty and playing again on the next write.
TYPED_TEST_P(DeviceContract, resetHandsEveryHeaderBackInOrderAndTheDevicePlaysOn)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kContractLine, log.handler()), kResultOk);
    // The first three blocks add up to three seconds, so after 100 ms the first is still playing
    // and the others are waiting. Reset has to cut them short and cannot pass by letting them
    // finish.
    ContractHeaders h{kContractBytesPerSecond, kContractBytesPerSecond, kContractBytesPerSecond,
                      kContractBytesPerSecond / 20};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(out->prepare(&h[i]), kResultOk);
        ASSERT_EQ(out->write(&h[i]), kResultOk);
    }
    this->m_devices.letTimePass(100ms);
    ASSERT_EQ(out->reset(), kResultOk);
    const auto notices = log.notices();
    ASSERT_EQ(notices.size(), 3u) << "reset returned before every header came back";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].header, &h[i]) << i;
        EXPECT_EQ(notices[i].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone) << i;
    }
    ASSERT_EQ(out->prepare(&h[3]), kResultOk);
    ASSERT_EQ(out->write(&h[3]), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(log, 4)) << "nothing played after the reset";
    // The exact count is the three from the reset plus this one; a header handed back again would
    // make it five.
    EXPECT_EQ(log.count(), 4u) << "a header came back twice";
    EXPECT_EQ(out->close(), kResultOk);
}

// Capture fills buffers whole and in the order added; reset hands the rest
// back, each telling how much it holds.
TYPED_TEST_P(DeviceContract, captureFillsBuffersWholeInOrderAndResetHandsBackTheRest)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto in = this->input();
    PulseNoticeLog log;
    ASSERT_EQ(in->open(kContractLine, log.handler()), kResultOk);
    // 2048 bytes are 1024 frames, about 46 ms, so the first two fill soon while the third needs a
    // whole second.
    ContractHeaders h{2048, 2048, kContractBytesPerSecond};  // the last is still filling at the reset
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(in->prepare(&h[i]), kResultOk);
        ASSERT_EQ(in->addBuffer(&h[i]), kResultOk);
    }
    ASSERT_EQ(in->start(), kResultOk);
    ASSERT_TRUE(this->m_devices.waitForNotices(log, 2));
    auto notices = log.notices();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(notices[i].header, &h[i]) << i;
        EXPECT_EQ(notices[i].bytesRecorded, 2048u) << i;
        EXPECT_EQ(notices[i].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone) << i;
    }
    // The third buffer is still queued, which is enough to refuse the close.
    EXPECT_EQ(in->close(), kResultStillPlaying);
    ASSERT_EQ(in->reset(), kResultOk);
    // Taken again, since the earlier result was read before the reset added its notice.
    notices = log.notices();
    ASSERT_EQ(notices.size(), 3u) << "reset returned before the last buffer came back";
    EXPECT_EQ(notices[2].header, &h[2]);
    // A partly filled buffer reports what it really holds, not its capacity, and that has to be
    // whole 2-byte frames.
    EXPECT_LT(notices[2].bytesRecorded, kContractBytesPerSecond);
    EXPECT_EQ(notices[2].bytesRecorded % 2, 0u) << "half a frame";
    EXPECT_EQ(in->close(), kResultOk);
}

// The server goes away: both devices turn lost, the output's lost handler
// runs once and says it had played; calls fail with kResultNoDriver, reset
// and close still work, and opens fail until the server is back.
TYPED_TEST_P(DeviceContract, aLostServerLeavesResetAndCloseWorkingUntilANewOpen)
{
    using namespace std::chrono_literals;
    using namespace platform::audio;
    auto out = this->output();
    auto in = this->input();
    std::vector<bool> lostCalls;  // written by the lost handler, read once it ran
    // The lost handler may run on another thread than the test, so both sides lock around
    // `lostCalls`.
    std::mutex lostMutex;
    out->setLostHandler([&](bool setUpFailed) {
        std::lock_guard lock(lostMutex);
        lostCalls.push_back(setUpFailed);
    });
    PulseNoticeLog outLog, inLog;
    ASSERT_EQ(out->open(kContractLine, outLog.handler()), kResultOk);
    ASSERT_EQ(in->open(kContractLine, inLog.handler()), kResultOk);
    // Each block has its own part: the first plays out before the loss, the second is a second
    // long and still queued when it happens, and the third is kept for the calls after it.
    ContractHeaders blocks{kContractBytesPerSecond / 20, kContractBytesPerSecond, kContractBytesPerSecond / 20};
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(out->prepare(&blocks[i]), kResultOk);
    ASSERT_EQ(out->write(&blocks[0]), kResultOk);
    // The wait makes sure sound was played before the loss, which is what the `false` passed to
    // the lost handler depends on.
    ASSERT_TRUE(this->m_devices.waitForNotices(outLog, 1)) << "the output never played";
    ASSERT_EQ(out->write(&blocks[1]), kResultOk);
    ContractHeaders buffers{kContractBytesPerSecond};
    ASSERT_EQ(in->prepare(&buffers[0]), kResultOk);
    ASSERT_EQ(in->addBuffer(&buffers[0]), kResultOk);
    ASSERT_EQ(in->start(), kResultOk);

    this->m_devices.loseServer();
    // The loss may be noticed some time after loseServer returns, so it is polled for, up to
    // eventually's default of five seconds.
    ASSERT_TRUE(eventually([&] { return out->lost() && in->lost(); })) << "loss not noticed";
    // This block is already prepared and not queued, so the lost server is the only reason for a
    // refusal.
    EXPECT_EQ(out->prepare(&blocks[2]), kResultNoDriver);
    EXPECT_EQ(out->write(&blocks[2]), kResultNoDriver);
    EXPECT_EQ(out->pause(), kResultNoDriver);
    EXPECT_EQ(out->restart(), kResultNoDriver);
    EXPECT_EQ(in->prepare(&buffers[0]), kResultNoDriver);
    EXPECT_EQ(in->start(), kResultNoDriver);
    ASSERT_EQ(out->reset(), kResultOk);
    ASSERT_EQ(in->reset(), kResultOk);
    // One notice from the block that played and one from the block queued at the loss. Whether the
    // second came at the loss or in the reset is left open; it must be there once reset returns.
    EXPECT_EQ(outLog.count(), 2u) << "the queued block did not come back";
    EXPECT_EQ(inLog.count(), 1u);
    EXPECT_EQ(out->close(), kResultOk);
    EXPECT_EQ(in->close(), kResultOk);
    {
        std::lock_guard lock(lostMutex);
        // The braces make a vector of one element, false, so this checks both the number of calls
        // and the argument.
        EXPECT_EQ(lostCalls, std::vector<bool>{false}) << "the lost handler runs once, after playing";
    }

    auto next = this->output();
    EXPECT_EQ(next->open(kContractLine, {}), kResultNoDriver);
    EXPECT_FALSE(next->isOpen());
    ASSERT_TRUE(this->m_devices.restoreServer());
    PulseNoticeLog nextLog;
    // The same object whose open just failed must open now, so a failed open may not leave it
    // unusable.
    ASSERT_EQ(next->open(kContractLine, nextLog.handler()), kResultOk);
    EXPECT_FALSE(next->lost());
    // The block was prepared on the old device and never unprepared, so its flags are cleared to
    // give the new device a fresh header.
    blocks[2].dwFlags = 0;
    ASSERT_EQ(next->prepare(&blocks[2]), kResultOk);
    ASSERT_EQ(next->write(&blocks[2]), kResultOk);
    EXPECT_TRUE(this->m_devices.waitForNotices(nextLog, 1)) << "nothing played after the server came back";
    EXPECT_EQ(next->close(), kResultOk);
}

// A test defined with TYPED_TEST_P has to be named here too; GoogleTest compares this list with
// the defined tests and reports one left out.
REGISTER_TYPED_TEST_SUITE_P(DeviceContract, formatsTheDeviceCannotTakeAreRefusedAndLeaveItClosed,
                            playbackHeaderStateAndDeviceStateErrors, captureHeaderStateAndDeviceStateErrors,
                            emptyAndOddLengthHeadersCompleteInQueueOrder, pauseHoldsPlaybackUntilRestart,
                            expectingSoundNeverStartsOrHoldsBackPlayback,
                            anEndedSoundPlaysWholeOnlyWhenNotPausedAndAWriteAfterItPlaysToo,
                            resetHandsEveryHeaderBackInOrderAndTheDevicePlaysOn,
                            captureFillsBuffersWholeInOrderAndResetHandsBackTheRest,
                            aLostServerLeavesResetAndCloseWorkingUntilANewOpen);

}  // namespace talu::test
