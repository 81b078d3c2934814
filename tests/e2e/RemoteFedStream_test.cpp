// SPDX-License-Identifier: Apache-2.0
// A playback stream fed as it plays, as the pilot feeds its own, on a sound
// server at the far end of a slow line: buffers handed over one by one on a
// clock of their own, then the owner says the sound has ended. Its end must
// arrive in one piece. The server holds less at the last write than the
// device would wait, with no end told, before it trusts that nothing more
// is coming; and the last buffer ends inside a server cycle, so a server
// that holds a last part-cycle back (PipeWire) shows any tail silence that
// comes too late as a gap before it.

#include "e2e/PulseE2e.h"
#include "e2e/SlowLines.h"

#include "support/RemoteServer.h"
#include "support/SoundGaps.h"

#include <string>
#include <thread>

namespace talu::test {
namespace {

using namespace platform::audio;

constexpr size_t kBuffers = 16;
constexpr size_t kPrefilled = 3;  // written at once, as a prefill
constexpr size_t kLastFrames = 1024 - 9;
constexpr auto kBufferPeriod = std::chrono::microseconds(1'000'000 * kPilotBufferFrames / 22050);

class RemoteFedStreamTest : public PulseE2e, public ::testing::WithParamInterface<SlowLine> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        m_remote = std::make_unique<RemoteServer>(m_daemon,
                                                  DelayProxy::Options{std::chrono::milliseconds(GetParam().oneWayMs),
                                                                      std::chrono::milliseconds(GetParam().jitterMs)});
        ASSERT_TRUE(m_remote->start()) << m_remote->lastError();
        // The recorder keeps the daemon's own socket; the device goes through the line.
        startRecorder();
        m_remote->pointProcessHere();
        m_backend = PulseBackend::create();
        m_out = m_backend->createWaveOut({"Pilot tone", "production"});
        ASSERT_EQ(m_out->open(kLineFormat, m_log.handler()), kResultOk);
    }

    void TearDown() override
    {
        if (m_out) {
            m_out->reset();
            m_out->close();
        }
        m_out.reset();
        m_backend.reset();
        m_remote.reset();
    }

    std::unique_ptr<RemoteServer> m_remote;
    std::unique_ptr<WaveOut> m_out;
    PulseNoticeLog m_log;
};

TEST_P(RemoteFedStreamTest, aSoundFedAsItPlaysEndsInOnePieceOnceItsEndIsTold)
{
    const auto tone = sineSamples(3300.0, 0.6, (kBuffers - 1) * kPilotBufferFrames + kLastFrames, 22050);
    Blocks blocks(tone, kPilotBufferFrames);
    ASSERT_EQ(blocks.size(), kBuffers);
    for (auto& h : blocks.headers) ASSERT_EQ(m_out->prepare(&h), kResultOk);

    const size_t before = m_recorder.frames();
    auto due = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kBuffers; ++i) {
        if (i >= kPrefilled) std::this_thread::sleep_until(due += kBufferPeriod);
        ASSERT_EQ(m_out->write(&blocks.headers[i]), kResultOk);
    }
    m_out->soundEnds();

    SequenceOnLine heard;
    m_recorder.waitUntil(
        [&](const std::vector<int16_t>& s) {
            heard = traceSequence(s, tone, before);
            return heard.start && s.size() >= *heard.start + tone.size() + heard.gapFrames + 22050 / 2;
        },
        10s);
    ASSERT_TRUE(heard.start) << "the sound is not on the line";
    EXPECT_TRUE(heard.whole(tone.size()))
        << heard.gaps << " gaps (" << heard.gapFrames << " frames), " << heard.matchedFrames << " of " << tone.size()
        << " in order" << (heard.broken ? ", then something else" : "");
    EXPECT_EQ(firstNonZero(m_recorder.samples(), *heard.start + tone.size() + heard.gapFrames), std::nullopt)
        << "sound after the end";
    EXPECT_TRUE(m_log.waitForCount(kBuffers, 5s)) << "the last buffer was never reported heard";
}

INSTANTIATE_TEST_SUITE_P(SlowLines, RemoteFedStreamTest, slowLines(), slowLineName);

}  // namespace
}  // namespace talu::test
