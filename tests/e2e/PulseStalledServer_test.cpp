// SPDX-License-Identifier: Apache-2.0
// Playback devices on a sound server that is stopped (SIGSTOP) while they
// open: open() returns without waiting for the server, what is written
// meanwhile plays once the server goes on, a set-up that never completes
// turns the device lost (its lost handler runs once), and a stream given up
// before the server answered is deleted as soon as it does, so the server
// never holds a stream of ours next to its replacement.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseContext.h"
#include "support/Eventually.h"

#include <signal.h>

#include <atomic>
#include <thread>

namespace talu::test {
namespace {

using namespace platform::audio;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "Pilot tone";

class PulseStalledServerTest : public PulseE2e {
protected:
    void SetUp() override
    {
        PulseE2e::SetUp();
        // A device on the context first, so that the stall meets a context
        // that looks ready, as it does for the running console.
        m_first = m_backend->createWaveOut({"Tone output", {}});
        ASSERT_EQ(m_first->open(kLineFormat, {}), kResultOk);
    }
    void TearDown() override
    {
        if (m_stopped) ::kill(m_daemon.pid(), SIGCONT);
    }

    void stop()
    {
        ASSERT_EQ(::kill(m_daemon.pid(), SIGSTOP), 0);
        m_stopped = true;
    }
    void resume()
    {
        ASSERT_EQ(::kill(m_daemon.pid(), SIGCONT), 0);
        m_stopped = false;
    }

    int streamsNamed(const char* name)
    {
        const std::string out = m_daemon.pactlOutput({"list", "sink-inputs"});
        const std::string key = std::string("media.name = \"") + name + "\"";
        int n = 0;
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) ++n;
        return n;
    }
    bool waitForStreams(const char* name, int count, std::chrono::milliseconds timeout)
    {
        return eventually([&] { return streamsNamed(name) == count; }, timeout, WhileWaiting::Sleep, 20ms);
    }

    std::unique_ptr<platform::audio::WaveOut> m_first;
    bool m_stopped = false;
};

TEST_F(PulseStalledServerTest, openReturnsAtOnceAndWhatWasWrittenPlaysWhenTheServerGoesOn)
{
    startRecorder();
    const auto signal = sineSamples(1000.0, 0.4, 3 * kToneBlockFrames, 22050);
    Blocks blocks(signal, kToneBlockFrames);
    PulseNoticeLog log;
    auto out = m_backend->createWaveOut({kName, {}});

    stop();
    const auto before = Clock::now();
    ASSERT_EQ(out->open(kLineFormat, log.handler()), kResultOk);
    // Far below the set-up time the console allows the server (3 s).
    EXPECT_LT(millisecondsBetween(before, Clock::now()), 1000.0) << "open() waited for the stalled server";
    for (auto& h : blocks.headers) {
        ASSERT_EQ(out->prepare(&h), kResultOk);
        ASSERT_EQ(out->write(&h), kResultOk);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log.count(), 0u) << "done before the server could play anything";
    resume();

    EXPECT_TRUE(log.waitForCount(blocks.size(), 5s)) << "the blocks written during the stall never played";
    // The sink itself catches up after the stall, so only the start is
    // compared sample for sample.
    const std::span<const int16_t> start(signal.data(), 512);
    EXPECT_TRUE(
        m_recorder.waitUntil([&](const std::vector<int16_t>& r) { return findSequence(r, start).has_value(); }, 5s))
        << "what was written during the stall was not heard";
    EXPECT_FALSE(out->lost());
    EXPECT_EQ(out->reset(), kResultOk);
    for (auto& h : blocks.headers) out->unprepare(&h);
    EXPECT_EQ(out->close(), kResultOk);
}

TEST_F(PulseStalledServerTest, aSetUpThatNeverCompletesTurnsTheDeviceLostOnce)
{
    auto out = m_backend->createWaveOut({kName, {}});
    std::atomic<int> lost{0};
    std::atomic<bool> setUpFailed{false};
    out->setLostHandler([&](bool failed) {
        ++lost;
        setUpFailed = failed;
    });
    stop();
    ASSERT_EQ(out->open(kLineFormat, {}), kResultOk);
    EXPECT_FALSE(out->lost());
    std::this_thread::sleep_for(PulseContext::kSetupTimeout + 500ms);
    EXPECT_TRUE(out->lost());
    EXPECT_EQ(lost.load(), 1);
    EXPECT_TRUE(setUpFailed.load());
    resume();
    // Answered late: the server deletes it again; nothing of ours is left.
    EXPECT_TRUE(waitForStreams(kName, 0, 3s)) << streamsNamed(kName) << " streams left on the server";
    EXPECT_EQ(out->reset(), kResultOk);
    EXPECT_EQ(out->close(), kResultOk);
    EXPECT_EQ(lost.load(), 1);
}

TEST_F(PulseStalledServerTest, aStreamGivenUpDuringTheStallNeverStandsBesideItsReplacement)
{
    stop();
    for (int round = 0; round < 3; ++round) {
        auto abandoned = m_backend->createWaveOut({kName, {}});
        ASSERT_EQ(abandoned->open(kLineFormat, {}), kResultOk);
        EXPECT_EQ(abandoned->close(), kResultOk);
    }
    auto kept = m_backend->createWaveOut({kName, {}});
    ASSERT_EQ(kept->open(kLineFormat, {}), kResultOk);
    resume();

    // Each time the server answers in the order it was asked: at most the
    // kept stream is there, at every look.
    int most = 0;
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
        most = std::max(most, streamsNamed(kName));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(most, 1);
    EXPECT_EQ(streamsNamed(kName), 1);
    EXPECT_FALSE(kept->lost());
    EXPECT_EQ(kept->close(), kResultOk);
    EXPECT_TRUE(waitForStreams(kName, 0, 3s));
}

}  // namespace
}  // namespace talu::test
