// SPDX-License-Identifier: Apache-2.0
// The tone output's use of a PulseAudio playback stream: many blocks queued
// at once must arrive on the sink bit-exact, in order and without a gap;
// every block is reported done once heard, never before; a reset cuts the
// sound at once and the stream plays again afterwards.

#include "e2e/PulseE2e.h"

#include "platform/audio/PcmFormat.h"
#include "support/Eventually.h"

#include <optional>
#include <string>
#include <thread>

namespace talu::test {
namespace {

using namespace platform::audio;

constexpr double kBlockMs = 1000.0 * kToneBlockFrames / 22050.0;
// How much earlier than its sound a done notice may come: the server's
// timing is accurate to a few ms.
constexpr double kEarlyToleranceMs = 15.0;
// How much later: the start, the sink's latency and the 5 ms polling of the
// server's clock. Far below the 0.6 s bursts of the server's own automatic
// timing updates.
constexpr double kLateToleranceMs = 100.0;

class PulseToneOutputTest : public PulseE2e {
protected:
    void SetUp() override
    {
        PulseE2e::SetUp();
        if (HasFatalFailure()) return;
        m_out = m_backend->createWaveOut({"Tone output", "production"});
        ASSERT_EQ(m_out->open(kLineFormat, m_log.handler()), kResultOk);
    }

    void TearDown() override
    {
        if (m_out) {
            m_out->reset();
            m_out->close();
        }
    }

    void prepareAll(Blocks& blocks)
    {
        for (auto& h : blocks.headers) ASSERT_EQ(m_out->prepare(&h), kResultOk);
    }

    // Writes every block and returns when the first write was made.
    PulseNoticeLog::Clock::time_point writeAll(Blocks& blocks)
    {
        const auto t0 = PulseNoticeLog::Clock::now();
        for (auto& h : blocks.headers) EXPECT_EQ(m_out->write(&h), kResultOk);
        return t0;
    }

    // Done notices [first, first + count) name these blocks in order, none
    // came before its block could have been heard, each marks its header done.
    void expectDoneInOrderAndNotEarly(const Blocks& blocks, size_t first, PulseNoticeLog::Clock::time_point t0)
    {
        const auto notices = m_log.notices();
        ASSERT_GE(notices.size(), first + blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto& n = notices[first + i];
            EXPECT_EQ(n.header, &blocks.headers[i]) << "notice " << i << " out of order";
            EXPECT_EQ(n.flags & (kHeaderDone | kHeaderInQueue), kHeaderDone) << "block " << i;
            EXPECT_GE(millisecondsBetween(t0, n.time), double(i + 1) * kBlockMs - kEarlyToleranceMs)
                << "block " << i << " reported done before it could have played";
            EXPECT_LE(millisecondsBetween(t0, n.time), double(i + 1) * kBlockMs + kLateToleranceMs)
                << "block " << i << " reported done late";
        }
    }

    std::unique_ptr<WaveOut> m_out;
    PulseNoticeLog m_log;
};

TEST_F(PulseToneOutputTest, queuedBlocksPlayBitExactBackToBackAndAreReportedOnceHeard)
{
    startRecorder();
    const auto tone = sineSamples(1000.0, 0.85, 20 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    const size_t before = m_recorder.frames();
    const auto t0 = writeAll(blocks);

    ASSERT_TRUE(m_log.waitForCount(blocks.size(), 5s)) << "done notices: " << m_log.count();
    expectDoneInOrderAndNotEarly(blocks, 0, t0);
    EXPECT_NE(m_log.notices().back().thread, std::this_thread::get_id());

    // The whole sequence, then 100 ms of what follows it.
    std::optional<size_t> start;
    m_recorder.waitUntil(
        [&](const std::vector<int16_t>& s) {
            start = findSequence(s, tone, 0, before);
            return start && s.size() >= *start + tone.size() + 2205;
        },
        5s);
    const auto rec = m_recorder.samples();
    ASSERT_TRUE(start) << "not found bit-exact; longest matching prefix " << longestMatchedPrefix(rec, tone) << " of "
                       << tone.size() << " samples";
    EXPECT_EQ(firstNonZero(rec, before), *start + 1) << "sound before the sequence (its first sample is 0)";
    EXPECT_EQ(firstNonZero(rec, *start + tone.size()), std::nullopt) << "sound after the sequence";
}

TEST_F(PulseToneOutputTest, resetSilencesAtOnceHandsEverythingBackAndTheStreamPlaysAgain)
{
    startRecorder();
    const auto tone = sineSamples(1000.0, 0.85, 100 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    const size_t before = m_recorder.frames();
    writeAll(blocks);
    ASSERT_TRUE(m_recorder.waitUntil([&](const auto& s) { return firstNonZero(s, before).has_value(); }, 3s));
    m_recorder.waitForMoreFrames(22050 / 4, 2s);

    const auto tReset = PulseNoticeLog::Clock::now();
    ASSERT_EQ(m_out->reset(), kResultOk);
    EXPECT_LT(millisecondsBetween(tReset, PulseNoticeLog::Clock::now()), 100.0) << "reset() took long";
    // Every block is back, in order, by the time reset() returns.
    const auto notices = m_log.notices();
    ASSERT_EQ(notices.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(notices[i].header, &blocks.headers[i]);
        EXPECT_EQ(blocks.headers[i].dwFlags & (kHeaderDone | kHeaderInQueue), kHeaderDone);
    }

    ASSERT_TRUE(m_recorder.waitForMoreFrames(22050 / 2, 3s));
    auto rec = m_recorder.samples();
    const size_t start = *firstNonZero(rec, before) - 1;
    const size_t last = *lastNonZero(rec);
    const auto heard = std::span<const int16_t>(tone).first(last - start + 1);
    EXPECT_EQ(findSequence(rec, heard, 0, before), start) << "what played before the reset is not the tone";
    const auto lastArrival = m_recorder.arrivalOf(last);
    ASSERT_TRUE(lastArrival);
    // The sink has rendered a little ahead (no rewinds on the test sink).
    EXPECT_LT(millisecondsBetween(tReset, lastArrival->time), 100.0) << "sound went on after reset()";
    EXPECT_LT(heard.size(), tone.size() / 2);

    // A reset leaves the device open, unpaused and empty: new blocks play.
    const auto again = sineSamples(1500.0, 0.5, 10 * kToneBlockFrames, 22050);
    Blocks second(again, kToneBlockFrames);
    prepareAll(second);
    const size_t before2 = m_recorder.frames();
    const auto t1 = writeAll(second);
    ASSERT_TRUE(m_log.waitForCount(blocks.size() + second.size(), 3s));
    expectDoneInOrderAndNotEarly(second, blocks.size(), t1);
    EXPECT_TRUE(m_recorder.waitUntil([&](const auto& s) { return findSequence(s, again, 0, before2).has_value(); }, 3s))
        << "blocks written after a reset did not play bit-exact";
}

TEST_F(PulseToneOutputTest, pauseHoldsPlaybackWhereItIsAndRestartGoesOnWithoutLosingASample)
{
    startRecorder();
    const auto tone = sineSamples(1000.0, 0.85, 20 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    const size_t before = m_recorder.frames();
    writeAll(blocks);
    ASSERT_TRUE(m_log.waitForCount(4, 2s));
    ASSERT_EQ(m_out->pause(), kResultOk);
    const size_t doneAtPause = m_log.count();

    // Held: a quarter of a second of silence, nothing completes.
    m_recorder.waitForMoreFrames(2205, 1s);  // what the sink had rendered still arrives
    const size_t quietFrom = m_recorder.frames();
    ASSERT_TRUE(m_recorder.waitForMoreFrames(22050 / 4, 2s));
    EXPECT_EQ(firstNonZero(m_recorder.samples(), quietFrom), std::nullopt) << "heard while paused";
    EXPECT_LE(m_log.count(), doneAtPause + 1) << "completed while paused";
    EXPECT_LT(m_log.count(), blocks.size());

    ASSERT_EQ(m_out->restart(), kResultOk);
    ASSERT_TRUE(m_log.waitForCount(blocks.size(), 3s));
    ASSERT_TRUE(m_recorder.waitForMoreFrames(2205, 1s));

    // The tone in two pieces around the pause, together bit-exact.
    const auto rec = m_recorder.samples();
    const size_t start = *firstNonZero(rec, before) - 1;
    size_t split = start;
    while (split < rec.size() && rec[split] == tone[split - start]) ++split;
    ASSERT_LT(split - start, tone.size()) << "no pause in the recording";
    const auto rest = std::span<const int16_t>(tone).subspan(split - start);
    const auto resumed = firstNonZero(rec, split);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(findSequence(rec, rest, 0, split), *resumed - (rest[0] == 0 ? 1 : 0))
        << "what played after restart() does not go on where the pause left off";
}

// The latency the sink is configured to, from the server's own report
// ("configured N usec"); nullopt when it does not say.
std::optional<double> sinkConfiguredMs(const PulseDaemon& daemon)
{
    const std::string sinks = daemon.pactlOutput({"list", "sinks"});
    const auto at = sinks.find("configured ");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(sinks.substr(at + 11)) / 1000.0;
}

// The sink's period as the tone output sets it, from the server's report.
class PulseToneOutputPeriodTest : public PulseToneOutputTest {
protected:
    void SetUp() override
    {
        if (serverIsPipeWire()) GTEST_SKIP() << "the PipeWire server reports no configured sink latency";
        PulseToneOutputTest::SetUp();
    }

    double periodMs() const { return sinkConfiguredMs(m_daemon).value_or(-1); }
    // Idle, nothing else on the sink: what the server makes of the output's
    // long request (PulseAudio 16 configures 50 ms for it), far above 10 ms.
    bool longPeriod() const { return periodMs() >= 40; }
    bool shortPeriod() const
    {
        const double ms = periodMs();
        return ms > 0 && ms <= 12;
    }
};

// An idle output asks the sink for a long period (few wake-ups); while it
// holds sound the period is short (10 ms), so a cut-off is quick on a sink
// that cannot rewind; once the sound is heard, or handed back by a reset, it
// is long again.
TEST_F(PulseToneOutputPeriodTest, holdsTheSinkAtAShortPeriodOnlyWhileItHasSoundToPlay)
{
    ASSERT_TRUE(eventually([&] { return longPeriod(); }, 3s)) << "idle, the sink runs at " << periodMs() << " ms";

    const auto tone = sineSamples(1000.0, 0.85, 20 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    writeAll(blocks);
    EXPECT_TRUE(eventually([&] { return shortPeriod(); }, 1s)) << "playing, the sink runs at " << periodMs() << " ms";
    ASSERT_TRUE(m_log.waitForCount(blocks.size(), 5s));
    EXPECT_TRUE(eventually([&] { return longPeriod(); }, 3s)) << "heard, the sink runs at " << periodMs() << " ms";

    writeAll(blocks);
    ASSERT_TRUE(eventually([&] { return shortPeriod(); }, 1s))
        << "playing again, the sink runs at " << periodMs() << " ms";
    ASSERT_EQ(m_out->reset(), kResultOk);
    EXPECT_TRUE(eventually([&] { return longPeriod(); }, 3s)) << "reset, the sink runs at " << periodMs() << " ms";
}

// A press ahead of a call (expectSound) makes the period short before any
// sound comes, keeps it short through the call that follows, and lets it go
// long again by itself when no call comes.
TEST_F(PulseToneOutputPeriodTest, shortensTheSinkPeriodAheadOfAnExpectedCallAndLetsItGoWhenNoneComes)
{
    ASSERT_TRUE(eventually([&] { return longPeriod(); }, 3s)) << "idle, the sink runs at " << periodMs() << " ms";

    // No call: short at once, still short well inside the expectation,
    // long again after it.
    const auto asked = PulseNoticeLog::Clock::now();
    m_out->expectSound();
    EXPECT_TRUE(eventually([&] { return shortPeriod(); }, 300ms))
        << "expecting, the sink runs at " << periodMs() << " ms";
    std::this_thread::sleep_until(asked + 900ms);
    EXPECT_TRUE(shortPeriod()) << "0.9 s after the press, the sink runs at " << periodMs() << " ms";
    EXPECT_TRUE(eventually([&] { return longPeriod(); }, 3s))
        << "no call came, the sink still runs at " << periodMs() << " ms";
    EXPECT_GE(millisecondsBetween(asked, PulseNoticeLog::Clock::now()), 1000.0) << "the expectation ran out early";

    // A call that follows, longer than the expectation: short until it has
    // been heard, then long.
    const auto tone = sineSamples(1000.0, 0.85, 40 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    m_out->expectSound();
    const auto t0 = writeAll(blocks);
    std::this_thread::sleep_until(t0 + 1800ms);
    ASSERT_LT(m_log.notices().size(), blocks.size()) << "the call was over before the expectation ran out";
    EXPECT_TRUE(shortPeriod()) << "with sound still queued the sink runs at " << periodMs() << " ms";
    ASSERT_TRUE(m_log.waitForCount(blocks.size(), 5s));
    EXPECT_TRUE(eventually([&] { return longPeriod(); }, 3s)) << "heard, the sink runs at " << periodMs() << " ms";
}

TEST_F(PulseToneOutputTest, showsTheApplicationAndStreamNamesToTheMixer)
{
    const auto tone = sineSamples(1000.0, 0.85, 40 * kToneBlockFrames, 22050);
    Blocks blocks(tone, kToneBlockFrames);
    prepareAll(blocks);
    writeAll(blocks);
    const std::string inputs = m_daemon.pactlOutput({"list", "sink-inputs"});
    for (const char* property :
         {"media.name = \"Tone output\"", "media.role = \"production\"", "application.name = \"TALU\"",
          "application.id = \"talu\"", "application.icon_name = \"talu\"", "application.version = "})
        EXPECT_NE(inputs.find(property), std::string::npos) << property << " missing in:\n" << inputs;
    m_out->reset();  // before the blocks go
}

}  // namespace
}  // namespace talu::test
