// The WaveOut/WaveIn contract's error results on PulseBackend devices:
// formats the server cannot take, a second open, headers in the wrong
// state, calls on a closed device.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"

namespace talu::test {
namespace {

using namespace platform::audio;

using PulseDeviceContractTest = PulseE2e;

TEST_F(PulseDeviceContractTest, formatsTheServerCannotTakeAreRefusedAndLeaveTheDeviceClosed)
{
    // The first three formats are malformed in themselves. The last has valid samples and rate but
    // 64 channels, more than PulseAudio's limit of 32.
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
        // Fresh devices for each format, so that one refusal cannot influence the next.
        auto out = m_backend->createWaveOut({"Tone output", {}});
        auto in = m_backend->createWaveIn({"Line monitor", {}});
        EXPECT_EQ(out->open(c.format, {}), kResultBadFormat) << c.what;
        EXPECT_EQ(in->open(c.format, {}), kResultBadFormat) << c.what;
        EXPECT_FALSE(out->isOpen()) << c.what;
        EXPECT_FALSE(in->isOpen()) << c.what;
    }
}

TEST_F(PulseDeviceContractTest, headerStateAndDeviceStateErrors)
{
    auto out = m_backend->createWaveOut({"Tone output", {}});
    // 2206 bytes are 1103 frames of 16-bit mono, about 50 ms at 22050 Hz.
    std::vector<char> memory(2206);
    WaveHeader h{memory.data(), 2206};
    // Before open, the closed device decides the result, whatever state the header is in.
    EXPECT_EQ(out->write(&h), kResultInvalidHandle);
    EXPECT_EQ(out->prepare(&h), kResultInvalidHandle);
    EXPECT_EQ(out->close(), kResultInvalidHandle);

    PulseNoticeLog log;
    ASSERT_EQ(out->open(kLineFormat, log.handler()), kResultOk);
    EXPECT_EQ(out->open(kLineFormat, log.handler()), kResultAllocated);
    EXPECT_EQ(out->write(&h), kResultUnprepared);
    ASSERT_EQ(out->prepare(&h), kResultOk);
    ASSERT_EQ(out->write(&h), kResultOk);
    // These three refusals need the block still in the queue, so they follow the write directly,
    // within its 50 ms of sound. The refused close must leave the device open.
    EXPECT_EQ(out->write(&h), kResultStillPlaying);
    EXPECT_EQ(out->unprepare(&h), kResultStillPlaying);
    EXPECT_EQ(out->close(), kResultStillPlaying);
    EXPECT_TRUE(out->isOpen());
    ASSERT_EQ(out->reset(), kResultOk);
    // Checked without waiting: reset must have handed the block back by the time it returns. Only
    // then may the header be unprepared and the device closed.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(out->unprepare(&h), kResultOk);
    EXPECT_EQ(h.dwFlags & kHeaderPrepared, 0u);
    EXPECT_EQ(out->close(), kResultOk);
    EXPECT_EQ(out->reset(), kResultInvalidHandle);
}

TEST_F(PulseDeviceContractTest, emptyAndOddLengthHeadersCompleteInQueueOrder)
{
    auto out = m_backend->createWaveOut({"Tone output", {}});
    PulseNoticeLog log;
    ASSERT_EQ(out->open(kLineFormat, log.handler()), kResultOk);
    // 2207 bytes make 1103 whole frames and one byte over. The last header's single byte makes no
    // whole frame at all.
    std::vector<char> memory(2207, 1);
    // Odd: the last byte is half a frame and is not played.
    WaveHeader headers[4] = {{memory.data(), 0}, {memory.data(), 2207}, {memory.data(), 0}, {memory.data(), 1}};
    // The empty headers have no sound to wait for, yet the second one must not complete before the
    // 50 ms block queued ahead of it.
    for (auto& h : headers) {
        ASSERT_EQ(out->prepare(&h), kResultOk);
        ASSERT_EQ(out->write(&h), kResultOk);
    }
    ASSERT_TRUE(log.waitForCount(4, 3s));
    const auto notices = log.notices();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(notices[i].header, &headers[i]) << i;
    // Close needs an empty queue, not unprepared headers: all four are still prepared here.
    EXPECT_EQ(out->close(), kResultOk);
}

}  // namespace
}  // namespace talu::test
