// SPDX-License-Identifier: Apache-2.0
// Capture through WaveIn on the default source (the null sink's monitor): a
// tone played into the sink from outside the process arrives in the queued
// buffers bit-exact, buffer after buffer with nothing lost between them; a
// stream that asks for its own fragment size gets the signal in pieces of it.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"
#include "support/Eventually.h"

#include <deque>

namespace talu::test {
namespace {

using namespace platform::audio;

constexpr size_t kQueued = 40;

class PulseCaptureTest : public PulseE2e {
protected:
    void SetUp() override
    {
        PulseE2e::SetUp();
        if (HasFatalFailure()) return;
        m_in = m_backend->createWaveIn(streamInfo());
        ASSERT_EQ(m_in->open(kLineFormat, m_log.handler()), kResultOk);
        m_memory.assign(kQueued, std::vector<char>(bufferFrames() * 2));
        m_headers.resize(kQueued);
        for (size_t i = 0; i < kQueued; ++i) {
            m_headers[i].lpData = m_memory[i].data();
            m_headers[i].dwBufferLength = uint32_t(m_memory[i].size());
            ASSERT_EQ(m_in->prepare(&m_headers[i]), kResultOk);
        }
    }

    virtual StreamInfo streamInfo() const { return {"Line monitor", "production"}; }
    virtual size_t bufferFrames() const { return kPilotBufferFrames; }

    void TearDown() override
    {
        if (m_in) {
            m_in->reset();
            m_in->close();
        }
    }

    // Takes the filled buffers that came since the last call, in order,
    // appends their samples to m_captured and queues them again.
    void collect()
    {
        const auto notices = m_log.notices();
        for (; m_seen < notices.size(); ++m_seen) {
            WaveHeader* h = notices[m_seen].header;
            EXPECT_EQ(h, &m_headers[m_seen % kQueued]) << "filled out of order";
            EXPECT_EQ(notices[m_seen].bytesRecorded, h->dwBufferLength) << "handed over before it was full";
            EXPECT_EQ(notices[m_seen].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone);
            const auto s = fromBytes(h->lpData, notices[m_seen].bytesRecorded);
            m_captured.insert(m_captured.end(), s.begin(), s.end());
            ASSERT_EQ(m_in->addBuffer(h), kResultOk);
        }
    }

    std::unique_ptr<WaveIn> m_in;
    PulseNoticeLog m_log;
    std::vector<std::vector<char>> m_memory;
    std::vector<WaveHeader> m_headers;
    std::vector<int16_t> m_captured;
    size_t m_seen = 0;
};

TEST_F(PulseCaptureTest, aTonePlayedIntoTheSinkArrivesBitExactAcrossBuffers)
{
    ASSERT_EQ(m_in->start(), kResultOk);
    for (auto& h : m_headers) ASSERT_EQ(m_in->addBuffer(&h), kResultOk);
    // A fresh recording of the monitor starts late: wait for its first buffer.
    ASSERT_TRUE(m_log.waitForCount(1, 5s)) << "nothing captured";
    EXPECT_NE(m_log.notices().front().thread, std::this_thread::get_id());

    const auto tone = sineSamples(1000.0, 0.5, 22050, 22050, 0, 0.25);
    auto player = playThroughPacat(m_daemon, tone);
    ASSERT_TRUE(player.running());
    std::optional<size_t> start;
    eventually(
        [&] {
            m_log.waitForCount(m_seen + 1, 200ms);
            collect();
            start = findSequence(m_captured, tone);
            return start.has_value();
        },
        8s, WhileWaiting::Sleep, 0ms);
    ASSERT_TRUE(start) << "captured " << m_captured.size() << " samples; longest matching prefix "
                       << longestMatchedPrefix(m_captured, tone) << " of " << tone.size();
    EXPECT_EQ(firstNonZero(m_captured), *start) << "signal before the tone";
    EXPECT_EQ(player.wait(5s), 0);
    EXPECT_GT(*start + tone.size(), kPilotBufferFrames) << "the tone should span buffers";
}

TEST_F(PulseCaptureTest, resetHandsBackEveryQueuedBufferAndCloseReleases)
{
    ASSERT_EQ(m_in->start(), kResultOk);
    for (auto& h : m_headers) ASSERT_EQ(m_in->addBuffer(&h), kResultOk);
    ASSERT_EQ(m_in->close(), kResultStillPlaying);
    ASSERT_EQ(m_in->reset(), kResultOk);
    const auto notices = m_log.notices();
    ASSERT_GE(notices.size(), kQueued);
    for (size_t i = 0; i < kQueued; ++i) {
        EXPECT_EQ(notices[i].header, &m_headers[i]);
        EXPECT_EQ(notices[i].flags & (kHeaderDone | kHeaderInQueue), kHeaderDone);
    }
    EXPECT_EQ(m_in->close(), kResultOk);
    EXPECT_EQ(m_in->start(), kResultInvalidHandle);
}

// Small buffers (12 ms) and fragments of their size: the buffers are filled
// one by one as the signal comes. With the default fragment (46 ms) they
// would come in bursts of four.
class PulseCaptureFragmentTest : public PulseCaptureTest {
protected:
    static constexpr uint32_t kFragmentFrames = 256;
    StreamInfo streamInfo() const override { return {"Line monitor", "production", "", kFragmentFrames}; }
    size_t bufferFrames() const override { return kFragmentFrames; }
};

TEST_F(PulseCaptureFragmentTest, buffersArriveOneAFragment)
{
    ASSERT_EQ(m_in->start(), kResultOk);
    for (auto& h : m_headers) ASSERT_EQ(m_in->addBuffer(&h), kResultOk);
    ASSERT_TRUE(m_log.waitForCount(1, 5s)) << "nothing captured";
    // Buffers go back into the queue as they come. The first second of a
    // fresh monitor recording may come in one lump: counted after it.
    const auto takeFor = [this](std::chrono::milliseconds span) {
        for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
            m_log.waitForCount(m_seen + 1, 50ms);
            collect();
        }
    };
    takeFor(1000ms);
    const size_t from = m_seen;
    constexpr size_t kCounted = 40;  // 0.46 s of signal
    takeFor(2500ms);
    const auto notices = m_log.notices();
    ASSERT_GE(notices.size(), from + kCounted);
    size_t bursts = 1;
    for (size_t i = from + 1; i < from + kCounted; ++i)
        if (millisecondsBetween(notices[i - 1].time, notices[i].time) > 4.0) ++bursts;
    // 40 fragments; 10 bursts of four with the default fragment. A busy
    // machine may merge a few.
    EXPECT_GE(bursts, 24u);
}

}  // namespace
}  // namespace talu::test
