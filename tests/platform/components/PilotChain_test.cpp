// SPDX-License-Identifier: Apache-2.0
// The three components wired as the window wires them, driven by the manual
// timer and the virtual card together, one millisecond at a time.

#include "platform/audio/DeviceError.h"
#include "platform/audio/ManualTimer.h"
#include "platform/audio/VirtualSoundCard.h"
#include "platform/components/ALAudioOut.h"
#include "platform/components/ALChannelMerger.h"
#include "platform/components/ALSignalGen.h"
#include "platform/components/ToneRoutine.h"

#include "platform/components/PilotTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <optional>

using namespace talu::platform::components;
using namespace talu::platform::audio;

namespace talu::test {
namespace {

// Runs a signal generator, a channel merger and an audio output against a simulated clock and
// card, and checks what the card played. A test flips the two switches, lets advance() move the
// time, then reads the result through heard(), the card's signal or the logged device calls. The
// generator makes a 1024-frame buffer about every 46.44 ms, and the output opens paused and starts
// at the seventh, so most expected times and counts follow from these two figures. While the
// components live, time has to move through advance(), which keeps timer and card in step.
const std::string kStream = "Pilot tone";
// Frames per millisecond at 22050 frames a second; a 1024-frame buffer therefore lasts 1024 /
// 22.05 = 46.44 ms.
constexpr double kFramesPerMs = 22.05;

class PilotChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These static installs outlast the fixture object, so TearDown() clears both with nullptr
        // once the components are gone.
        SoundBackend::install(log);
        PeriodicTimer::install(timer);
        gen = std::make_unique<TALSignalGen>();
        merger = std::make_unique<TALChannelMerger>();
        out = std::make_unique<TALAudioOut>();
        gen->setFrequency(3300.0);
        gen->setAmplitude(20000);
        gen->setPhase(0.0f);
        out->setMediaName(kStream);
        gen->outputPin().connect(merger->inputPin(0));
        merger->outputPin().connect(out->inputPin());
    }
    void TearDown() override
    {
        gen.reset();  // the sender goes first
        merger.reset();
        out.reset();
        PeriodicTimer::install(nullptr);
        SoundBackend::install(nullptr);
    }

    // One tick, the buffers it causes, then the card's frames of that
    // millisecond and the completions they cause.
    void advance(uint64_t ms)
    {
        for (uint64_t i = 0; i < ms; ++i) {
            timer->tick();
            // Waits for the generator to finish what the tick set off, so the card does not play
            // on before a new buffer is queued. A failed ASSERT here leaves advance() but not the
            // test that called it.
            ASSERT_TRUE(gen->waitIdle());
            ++m_ms;
            // The target comes from the total time, so dropped fractions never add up: 22 frames
            // at 1 ms, 44 at 2 ms, 441 at 20 ms. The unsigned difference below would wrap if a
            // test had stepped the card past the target itself.
            const auto target = uint64_t(double(m_ms) * kFramesPerMs);
            card->step(target - card->now());
            ASSERT_TRUE(out->waitIdle());
            QCoreApplication::processEvents();
            if (m_watchQueue) {
                m_minQueued = std::min(m_minQueued, card->queuedBlocks(kStream));
                m_maxQueued = std::max(m_maxQueued, card->queuedBlocks(kStream));
            }
        }
    }
    uint64_t nowMs() const { return m_ms; }
    static double frameToMs(uint64_t frame) { return double(frame) / kFramesPerMs; }

    // Mode 0 key down and key up: the generator first in both directions.
    void keyDown()
    {
        gen->setEnabled(true);
        out->setEnabled(true);
    }
    void keyUp()
    {
        // The stop notice must reach the output while it is still on: the same notice with the
        // output off clears the remembered format, which the switch cases need.
        gen->setEnabled(false);
        out->setEnabled(false);
    }

    struct Heard {
        size_t blocks = 0;
        size_t cut = 0;
        uint64_t startFrame = 0;
        uint64_t endFrame = 0;
        bool contiguous = true;
    };
    // Blocks of the pilot stream that started at or after `fromFrame`.
    Heard heard(uint64_t fromFrame = 0) const
    {
        Heard h;
        std::optional<uint64_t> lastEnd;
        for (auto& row : card->playedBlocks(kStream)) {
            // Selection is by start, so a block already sounding at `fromFrame` is left out even
            // though it ends later.
            if (row.startFrame < fromFrame) continue;
            if (h.blocks == 0) h.startFrame = row.startFrame;
            // The first block has nothing to follow on from, and with no blocks at all the flag
            // stays true, so it means little unless the count is checked too.
            if (lastEnd && *lastEnd != row.startFrame) h.contiguous = false;
            lastEnd = row.endFrame;
            h.endFrame = row.endFrame;
            h.cut += row.cut;
            ++h.blocks;
        }
        return h;
    }
    size_t cutBlocks() const { return heard().cut; }

    // The continuous pilot as the generator makes it, buffer after buffer.
    static std::vector<int16_t> pilotWave(size_t buffers)
    {
        std::vector<int16_t> all(buffers * 1024);
        // makeTone() updates the phase by reference, so each buffer begins where the one before it
        // ended.
        float phase = 0.0f;
        for (size_t b = 0; b < buffers; ++b)
            makeTone(std::span<int16_t>(all).subspan(b * 1024, 1024), 20000, float(3300.0 / 22050.0), phase);
        return all;
    }

    // Must stay above `log`, whose initializer uses it: members are initialized in declaration
    // order.
    std::shared_ptr<VirtualSoundCard> card = VirtualSoundCard::create();
    std::shared_ptr<LoggingBackend> log = std::make_shared<LoggingBackend>(card);
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    std::unique_ptr<TALSignalGen> gen;
    std::unique_ptr<TALChannelMerger> merger;
    std::unique_ptr<TALAudioOut> out;
    uint64_t m_ms = 0;
    bool m_watchQueue = false;
    // Starts at the largest value so that the first sample taken replaces it.
    size_t m_minQueued = SIZE_MAX;
    size_t m_maxQueued = 0;
};

// Setting up and connecting the components must not touch the device; 100 ms is long enough for
// two buffers had the generator been running.
TEST_F(PilotChainTest, NothingExistsUntilTheFirstSwitch)
{
    EXPECT_EQ(timer->subscribers(), 0u);
    advance(100);
    EXPECT_EQ(card->openOutputs(kStream), 0u);
    EXPECT_TRUE(log->calls().empty());
}

TEST_F(PilotChainTest, SeventhBufferStartsPlaybackWith7168FramesQueued)
{
    keyDown();
    EXPECT_TRUE(card->isPaused(kStream)) << "opened paused";
    // The seventh buffer is due at 7 x 46.44 = 325.08 ms, so it is missing at 325 ms and there at
    // 326 ms.
    advance(325);
    EXPECT_TRUE(card->isPaused(kStream));
    EXPECT_EQ(card->queuedBlocks(kStream), 6u);
    advance(1);
    EXPECT_FALSE(card->isPaused(kStream));
    EXPECT_EQ(card->queuedBlocks(kStream), 7u);
    ASSERT_EQ(heard().blocks, 0u);
    // A block is listed once it has finished, and 1024 frames need 46.44 ms, so 47 whole
    // milliseconds bring the first one into heard().
    advance(47);
    EXPECT_NEAR(frameToMs(heard().startFrame), 325.0, 1.0);
}

TEST_F(PilotChainTest, TwoSecondPressSoundsFromThePrefillToATailAfterTheRelease)
{
    keyDown();
    advance(400);
    // Watching starts after the prefill, because the queue climbs from zero until about 325 ms and
    // would spoil the minimum.
    m_watchQueue = true;
    advance(1600);
    m_watchQueue = false;
    const uint64_t releaseMs = nowMs();
    keyUp();
    advance(1000);

    // 43 buffers; tone from 325 ms to 325 + 43 x 46.44 = 2322 ms.
    const Heard h = heard();
    EXPECT_EQ(h.blocks, 43u);
    EXPECT_TRUE(h.contiguous);
    EXPECT_EQ(h.cut, 0u);
    EXPECT_NEAR(frameToMs(h.startFrame), 325.0, 2.0);
    EXPECT_NEAR(frameToMs(h.endFrame) - double(releaseMs), 322.9, 2.0);
    EXPECT_GE(m_minQueued, 6u) << "about 7 buffers stay queued while it sounds";
    EXPECT_LE(m_maxQueued, 8u);
    EXPECT_EQ(out->underruns(), 0u);
    auto signal = card->streamSignal(kStream, h.startFrame);
    // Keeps just the 43 x 1024 = 44032 tone samples, without the silence that follows the last
    // block.
    signal.resize(h.blocks * 1024);
    EXPECT_EQ(signal, pilotWave(h.blocks)) << "the wave runs on without a jump";
}

struct ShortPressCase {
    const char* name;
    uint64_t pressMs;
    size_t blocks;
};

// GoogleTest finds this overload by the argument's type and prints the name in failure messages
// instead of the raw bytes.
void PrintTo(const ShortPressCase& c, std::ostream* os)
{
    *os << c.name;
}

class PilotShortPress : public PilotChainTest, public ::testing::WithParamInterface<ShortPressCase> {};

TEST_P(PilotShortPress, PlaysWhatWasMadeWholeStartingAtTheRelease)
{
    const auto& c = GetParam();
    keyDown();
    advance(c.pressMs);
    // Taken before keyUp() and with no card step between, so the start of playback can be compared
    // to the exact frame.
    const uint64_t releaseFrame = card->now();
    keyUp();
    advance(1000);

    const Heard h = heard();
    ASSERT_EQ(h.blocks, c.blocks);
    auto line = card->streamSignal(kStream);
    if (c.blocks == 0) {
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](int16_t s) { return s == 0; })) << "nothing heard";
        return;
    }
    // Too few buffers came to fill the prefill, so it is the release that starts the stream.
    EXPECT_EQ(h.startFrame, releaseFrame);
    EXPECT_EQ(h.endFrame - h.startFrame, c.blocks * 1024);
    EXPECT_TRUE(h.contiguous);
}

// The block count is floor(pressMs / 46.44): 46 ms is just short of one buffer, and 325 ms gives 6
// because the seventh is due at 325.08 ms.
INSTANTIATE_TEST_SUITE_P(Cases, PilotShortPress,
                         ::testing::Values(ShortPressCase{"fortyMs", 40, 0},
                                           ShortPressCase{"justUnderFirstBuffer", 46, 0},
                                           ShortPressCase{"twoHundredMs", 200, 4},  // 4096 frames, 185.8 ms
                                           ShortPressCase{"justUnderPrefill", 325, 6}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// What is heard from the chain, by the two switches, set while the tail of
// an earlier tone still plays (a format is remembered from that run).
struct SwitchCase {
    const char* name;
    bool generator;
    bool output;
    // When false, exactly one block is cut, the one sounding at the switch; those still queued
    // behind it are not played.
    bool tailPlaysOut;
    bool newTone;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class PilotSwitches : public PilotChainTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(PilotSwitches, HeardFromTheChain)
{
    const auto& c = GetParam();
    keyDown();
    advance(1000);
    keyUp();
    advance(50);  // the tail plays
    const uint64_t switchFrame = card->now();
    // With no cut so far, a cut counted at the end belongs to the switching below.
    ASSERT_EQ(cutBlocks(), 0u);

    gen->setEnabled(c.generator);
    out->setEnabled(c.output);
    advance(1500);

    // Blocks that start later than the prefill after the switch belong to a
    // new run; the rest to the tail of the first one, 21 blocks when whole.
    const Heard all = heard();
    // 300 ms separates the two runs: the last tail block starts about 204 ms after the switch
    // (1254 ms against 1050 ms), a new run about 325 ms after it.
    const Heard newRun = heard(switchFrame + uint64_t(300 * kFramesPerMs));
    EXPECT_EQ(all.cut, c.tailPlaysOut ? 0u : 1u);
    if (c.tailPlaysOut)
        EXPECT_EQ(all.blocks - newRun.blocks, 21u);
    else
        EXPECT_LT(all.blocks - newRun.blocks, 21u);
    if (c.newTone) {
        ASSERT_GT(newRun.blocks, 0u);
        EXPECT_NEAR(frameToMs(newRun.startFrame - switchFrame), 325.0, 2.0);
        EXPECT_TRUE(newRun.contiguous);
    } else {
        EXPECT_EQ(newRun.blocks, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PilotSwitches,
                         ::testing::Values(SwitchCase{"bothOff", false, false, true, false},
                                           SwitchCase{"outputOnly", false, true, false, false},
                                           SwitchCase{"generatorOnly", true, false, true, false},
                                           SwitchCase{"bothOn", true, true, false, true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(PilotChainTest, SwitchingTwiceChangesNothing)
{
    keyDown();
    advance(600);
    // Forgets the calls of the first key down, so an "open" found later could come only from the
    // second.
    log->clearCalls();
    keyDown();
    advance(600);
    auto names = log->callNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "open"), 0);
    EXPECT_EQ(cutBlocks(), 0u);
    EXPECT_TRUE(heard().contiguous);

    keyUp();
    keyUp();
    advance(1000);
    EXPECT_EQ(cutBlocks(), 0u);
    EXPECT_EQ(heard().blocks, 25u);  // floor(1200 / 46.4399): one run, played whole
}

TEST_F(PilotChainTest, WithNoFormatRememberedSwitchingOnOnlyPauses)
{
    keyDown();
    advance(1000);
    keyUp();
    advance(50);
    // Generator run while the output is off: its stop notice clears the format.
    gen->setEnabled(true);
    advance(100);
    gen->setEnabled(false);
    ASSERT_EQ(out->rememberedFormat(), std::nullopt);

    // Cleared so that the exact comparison below covers this one switching on, and shows that it
    // neither reopens nor restarts the stream.
    log->clearCalls();
    out->setEnabled(true);
    EXPECT_EQ(log->callNames(), std::vector<std::string>{"pause"});
    // Left running, the tail would end near 1300 ms, about 150 ms from here, so another 1000 ms
    // tells a paused queue from a playing one.
    const uint64_t from = card->now();
    const size_t queued = card->queuedBlocks(kStream);
    advance(1000);
    EXPECT_EQ(card->queuedBlocks(kStream), queued) << "the paused tail stays where it was";
    auto line = card->streamSignal(kStream, from);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](int16_t s) { return s == 0; })) << "nothing heard";
}

TEST_F(PilotChainTest, OpenFailureRaisesWithTheOutputEnabled)
{
    // Just one open fails, which lets the second key down succeed. The generator goes on first
    // here as well, and the error then surfaces in the caller's setEnabled(), not among the
    // generator's dropped errors.
    card->failOpens(kResultBadFormat, 1);
    gen->setEnabled(true);
    try {
        out->setEnabled(true);
        FAIL() << "no error raised";
    } catch (const EALAudioError& e) {
        EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
    }
    EXPECT_TRUE(out->Enabled());
    advance(500);
    EXPECT_EQ(heard().blocks, 0u) << "silent until next switched on";
    EXPECT_EQ(gen->droppedErrors(), 0u);
    // The output still counts as enabled after the failure, and switching on what is already on
    // changes nothing, so it has to go off before it can open again.
    keyUp();

    keyDown();  // the next switching on succeeds
    advance(500);
    EXPECT_GT(heard().blocks, 0u);
}

TEST_F(PilotChainTest, RestartFailureOnTheClockThreadIsDroppedAndTheStreamStaysPaused)
{
    keyDown();
    // Restart is first called at the seventh buffer, near 326 ms. The injected failure is used up
    // there, yet the stream is still paused at 1000 ms, so later buffers do not start it.
    log->failNext("restart", kResultNoDriver);
    advance(1000);
    EXPECT_EQ(gen->droppedErrors(), 1u) << "raised at the 7th buffer, caught by the generator";
    EXPECT_TRUE(card->isPaused(kStream));
    EXPECT_EQ(heard().blocks, 0u);
    EXPECT_TRUE(gen->Enabled());
}

TEST_F(PilotChainTest, DestroyingTheChainWhileItSoundsStopsAtOnce)
{
    keyDown();
    advance(1000);
    // TearDown() resets these pointers again, which does nothing on an empty unique_ptr.
    gen.reset();
    out.reset();
    EXPECT_EQ(card->openOutputs(kStream), 0u);
    EXPECT_EQ(cutBlocks(), 1u);
    EXPECT_EQ(timer->subscribers(), 0u);
    const uint64_t from = card->now();
    // The card is stepped directly because advance() would dereference the generator and output
    // that are gone.
    card->step(10000);
    auto line = card->streamSignal(kStream, from);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace talu::test
