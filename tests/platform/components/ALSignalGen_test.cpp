// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/ManualTimer.h"
#include "platform/components/ALSignalGen.h"

#include "platform/components/PilotTestSupport.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <stdexcept>

using namespace talu::platform::components;
using talu::platform::audio::ManualTimer;
using talu::platform::audio::PeriodicTimer;

namespace talu::test {
namespace {

// Checks TALSignalGen with a hand-driven ManualTimer and a RecordingSink. Ticks of one millisecond
// fill an accumulator; when a buffer period has built up, the generator's clock thread is woken,
// makes a buffer of a cosine and sends it through the output pin, while the start and stop notices
// come from the thread that switches the generator. The tick helper waits for the clock thread
// after each tick, which makes buffer counts exact. Tests that need a late or blocked clock thread
// tick the timer directly.
class SignalGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timer is installed before the generator is built, so that the generator cannot run
        // on any other clock.
        PeriodicTimer::install(timer);
        gen = std::make_unique<TALSignalGen>();
        gen->setFrequency(3300.0);
        gen->setAmplitude(20000);
        gen->setPhase(0.0f);
        gen->outputPin().connect(sink);
    }
    void TearDown() override
    {
        // The generator is destroyed while its timer is still installed.
        gen.reset();
        PeriodicTimer::install(nullptr);
    }

    // Ticks one millisecond at a time and lets the clock thread catch up.
    void tick(uint64_t count = 1)
    {
        for (uint64_t i = 0; i < count; ++i) {
            timer->tick();
            ASSERT_TRUE(gen->waitIdle());
        }
    }

    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    RecordingSink sink;
    std::unique_ptr<TALSignalGen> gen;
};

TEST_F(SignalGenTest, SettingsAreKeptInRange)
{
    struct Case {
        int amplitudeIn, amplitudeOut;
        double frequencyIn, frequencyOut;
    };
    // Amplitude and frequency are clamped rather than refused: 40000 becomes 32767, the largest
    // 16-bit sample, and -1 Hz becomes 0. An unusable format throws instead.
    for (const Case c : {Case{-5, 0, -1.0, 0.0}, Case{40000, 32767, 3300.0, 3300.0}, Case{20000, 20000, 0.0, 0.0}}) {
        gen->setAmplitude(c.amplitudeIn);
        gen->setFrequency(c.frequencyIn);
        EXPECT_EQ(gen->Amplitude(), c.amplitudeOut);
        EXPECT_EQ(gen->Frequency(), c.frequencyOut);
    }
    EXPECT_THROW(gen->setAudioFormat({22050, 1, 8, 1024}), std::invalid_argument);
    EXPECT_THROW(gen->setAudioFormat({22050, 1, 16, 0}), std::invalid_argument);
}

// A rate so high for its buffer size that the buffer period rounds to 0
// would owe buffers without end at the first tick, under the generator's
// lock: such a format is refused and the one set before stays. The checks
// stop the test before the clock could run with it.
TEST_F(SignalGenTest, FormatWhoseBufferPeriodRoundsToNothingIsRefused)
{
    struct Case {
        uint32_t rate, bufferSize;
        bool accepted;
    };
    // What counts is the rate divided by the buffer size: 1999999700 / 100 gives the 19999997 of
    // the first row and passes, while 2147483647 / 100 is about 21474836 and does not.
    const Case cases[] = {
        {19999997, 1, true},   // period 0.50000002 rounds to 1
        {19999998, 1, false},  // exactly 0.5, rounds to even 0
        {4294967295u, 1, false}, {1999999700u, 100, true}, {2147483647u, 100, false},
    };
    const ChainAudioFormat kept{22050, 1, 16, 1024};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz / " << c.bufferSize);
        // Setting this first gives a refused row a known format to fall back to, not one left by
        // an accepted row.
        gen->setAudioFormat(kept);
        const ChainAudioFormat format{c.rate, 1, 16, c.bufferSize};
        if (c.accepted) {
            gen->setAudioFormat(format);
            EXPECT_EQ(gen->AudioFormat(), format);
            continue;
        }
        ASSERT_THROW(gen->setAudioFormat(format), std::invalid_argument);
        ASSERT_EQ(gen->AudioFormat(), kept);
    }
    // The last row is refused, so the clock runs with the kept format: 1024 frames at 22050 Hz
    // last 46.4399 ms, and the first buffer falls on tick 47.
    gen->setEnabled(true);
    tick(47);
    gen->setEnabled(false);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 1u);
}

TEST_F(SignalGenTest, NothingRunsUntilEnabled)
{
    EXPECT_EQ(timer->subscribers(), 0u);
    timer->tick(100);
    EXPECT_TRUE(sink.items().empty());
}

TEST_F(SignalGenTest, EveryRunStartsAtPhaseWithTheSameSamples)
{
    // At phase 0 the cosine starts at its peak, 20000. Each sample advances 3300 / 22050 = 0.14966
    // of a cycle, or 53.88 degrees, so the second is 20000 x 0.5895 = 11790.
    const std::vector<int16_t> head{20000, 11790, -6098, -18981, -16280, -213, 16028, 19111};
    for (int run = 0; run < 2; ++run) {
        gen->setEnabled(true);
        tick(93);  // two buffers
        gen->setEnabled(false);
    }
    auto items = sink.items();
    // Each run gives a start, two buffers and a stop, so the second run begins at item 4.
    ASSERT_EQ(items.size(), 8u);
    for (size_t first : {size_t(0), size_t(4)}) {
        ASSERT_EQ(items[first].kind, RecordingSink::Item::Start);
        EXPECT_EQ(items[first].format, (StreamFormat{22050, 1, 16}));
        const auto& b1 = items[first + 1].samples;
        ASSERT_EQ(b1.size(), 1024u);
        EXPECT_EQ(std::vector<int16_t>(b1.begin(), b1.begin() + 8), head);
        // 1024 samples advance 153.25 cycles, which puts this one a quarter cycle past the peak,
        // near zero. A phase reset at the buffer edge would give 20000.
        EXPECT_EQ(items[first + 2].samples.at(0), -212) << "phase carried between buffers";
        EXPECT_EQ(items[first + 3].kind, RecordingSink::Item::Stop);
    }
}

TEST_F(SignalGenTest, BufferScheduleFollowsTheAccumulator)
{
    std::vector<uint64_t> madeAtTick;
    // This runs on the clock thread. The tick helper lets that thread finish before the next tick,
    // so ticks() is the tick that made the buffer.
    sink.onBuffer = [&](size_t) { madeAtTick.push_back(timer->ticks()); };
    gen->setEnabled(true);
    tick(3000);
    gen->setEnabled(false);

    ASSERT_EQ(madeAtTick.size(), 64u);  // floor(3000 / 46.4399)
    EXPECT_EQ(madeAtTick[0], 47u);
    EXPECT_EQ(madeAtTick[6], 326u);
    for (size_t k = 1; k <= madeAtTick.size(); ++k) {
        // A buffer falls on the first whole tick past its due time: 7 x 46.4399 = 325.08 gives
        // tick 326. The remainder is carried, so the gaps vary between 46 and 47 and the schedule
        // does not drift.
        EXPECT_EQ(madeAtTick[k - 1], uint64_t(std::floor(double(k) * 46.4399)) + 1) << "buffer " << k;
        if (k > 1) {
            const uint64_t gap = madeAtTick[k - 1] - madeAtTick[k - 2];
            EXPECT_TRUE(gap == 46 || gap == 47) << "gap " << gap << " before buffer " << k;
        }
    }
}

TEST_F(SignalGenTest, ClockStartsAfreshAtEveryEnabling)
{
    gen->setEnabled(true);
    tick(40);
    gen->setEnabled(false);
    gen->setEnabled(true);
    // Had the first 40 ticks been kept, the total of 86 would have passed 46.44 and a buffer would
    // be out.
    tick(46);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 0u) << "the accumulator restarts at 0";
    tick(1);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 1u);
}

TEST_F(SignalGenTest, LateClockThreadCatchesUpWithOwedBuffers)
{
    gen->setEnabled(true);
    // The tenth buffer is due at 464.4 ms, within these ticks, and the eleventh at 510.8.
    timer->tick(465);  // ten wake-ups owed before the clock thread runs
    ASSERT_TRUE(gen->waitIdle());
    EXPECT_EQ(gen->buffersMade(), 10u);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 10u);
}

TEST_F(SignalGenTest, AtMostTenThousandWakeUpsAreOwed)
{
    // Short buffers keep the wake-ups cheap: 16 frames is 7256 units, so the
    // cap is passed after about 7300 ticks.
    gen->setAudioFormat({22050, 1, 16, 16});
    std::latch entered(1), released(1);
    sink.onBuffer = [&](size_t index) {
        // The latch counts one and must not be counted down again, so later deliveries return at
        // once.
        if (index != 0) return;
        entered.count_down();  // the clock thread is now inside its first delivery
        released.wait();
    };
    gen->setEnabled(true);
    timer->tick(1);
    entered.wait();
    // While the clock thread is blocked, 7300 ms at 0.7256 ms each owe about 10060 wake-ups; those
    // beyond the cap are counted as lost.
    timer->tick(7300);
    released.count_down();
    ASSERT_TRUE(gen->waitIdle(std::chrono::seconds(30)));
    // The extra 1 is the buffer already under way when the others piled up.
    EXPECT_EQ(gen->buffersMade(), 1u + TALSignalGen::kMaxOwedBuffers);
    EXPECT_GT(gen->lostWakeups(), 0u);
}

TEST_F(SignalGenTest, SwitchingToTheCurrentValueChangesNothing)
{
    gen->setEnabled(true);
    tick(47);
    gen->setEnabled(true);
    // The 93 ticks in all pass 2 x 46.4399 = 92.88. A restarted clock would have made nothing in
    // these 46.
    tick(46);
    EXPECT_EQ(sink.count(RecordingSink::Item::Start), 1u);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 2u) << "the clock was not restarted";
    gen->setEnabled(false);
    gen->setEnabled(false);
    EXPECT_EQ(sink.count(RecordingSink::Item::Stop), 1u);
}

TEST_F(SignalGenTest, StopWaitsForTheBufferUnderWayBeforeTheStopNotice)
{
    std::latch entered(1), released(1);
    bool stopDuringDelivery = false;
    sink.onBuffer = [&](size_t) {
        entered.count_down();
        released.wait();
        stopDuringDelivery = sink.count(RecordingSink::Item::Stop) > 0;
    };
    gen->setEnabled(true);
    // These ticks make exactly one buffer, so each latch is counted down once.
    timer->tick(47);
    entered.wait();  // the clock thread is inside its delivery

    // Let the delivery finish only once the switch-off has begun, which
    // shows as the tick subscription going away.
    std::thread releaser([&] {
        // This needs its own thread: setEnabled(false) blocks the test thread until the delivery
        // ends, and the delivery waits for this release.
        eventually([&] { return timer->subscribers() == 0; }, std::chrono::seconds(5));
        released.count_down();
    });
    gen->setEnabled(false);
    releaser.join();

    EXPECT_FALSE(stopDuringDelivery);
    auto items = sink.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.back().kind, RecordingSink::Item::Stop) << "no buffer follows the stop notice";
    timer->tick(500);
    EXPECT_EQ(sink.items().size(), 3u);
}

TEST_F(SignalGenTest, BuffersTravelOnTheClockThreadAndNoticesOnTheCaller)
{
    gen->setEnabled(true);
    tick(47);
    gen->setEnabled(false);
    auto items = sink.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].thread, std::this_thread::get_id());
    EXPECT_NE(items[1].thread, std::this_thread::get_id());
    EXPECT_EQ(items[2].thread, std::this_thread::get_id());
}

TEST_F(SignalGenTest, ErrorDuringDeliveryIsDroppedAndTheClockRunsOn)
{
    sink.onBuffer = [](size_t index) {
        if (index == 0) throw std::runtime_error("sink failed");
    };
    gen->setEnabled(true);
    // The third buffer is due at 139.3 ms. The sink counts the first one as well, although its
    // callback threw.
    tick(140);  // three buffers
    gen->setEnabled(false);
    EXPECT_EQ(gen->droppedErrors(), 1u);
    EXPECT_EQ(gen->buffersMade(), 3u);
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 3u);
}

TEST_F(SignalGenTest, FailedChecksDeliverSilenceAtTheNormalPace)
{
    // setFrequency accepts half the sample rate; the check fails when the buffers are made, and
    // they go out filled with zeros.
    gen->setFrequency(11025.0);  // ratio 0.5
    gen->setEnabled(true);
    tick(93);
    gen->setEnabled(false);
    auto buffers = sink.buffers();
    ASSERT_EQ(buffers.size(), 2u);
    for (auto& b : buffers) EXPECT_EQ(b.samples, std::vector<int16_t>(1024, 0));
}

TEST_F(SignalGenTest, EveryChannelCarriesTheSameSamples)
{
    gen->setAudioFormat({22050, 2, 16, 1024});
    gen->setEnabled(true);
    tick(47);
    gen->setEnabled(false);
    auto items = sink.items();
    EXPECT_EQ(items[0].format, (StreamFormat{22050, 2, 16}));
    const auto& s = items.at(1).samples;
    // 1024 frames of two interleaved channels, so both samples of a frame are equal.
    ASSERT_EQ(s.size(), 2048u);
    EXPECT_EQ(items[1].channels, 2u);
    EXPECT_EQ((std::vector<int16_t>{s[0], s[1], s[2], s[3]}), (std::vector<int16_t>{20000, 20000, 11790, 11790}));
}

TEST_F(SignalGenTest, SinkMaySwitchTheGeneratorOffFromTheClockThread)
{
    sink.onBuffer = [&](size_t index) {
        // The second buffer switches off from the very thread that a switch-off otherwise waits
        // for. Without it, 200 ticks would make four buffers.
        if (index == 1) gen->setEnabled(false);
    };
    gen->setEnabled(true);
    tick(200);
    EXPECT_FALSE(gen->Enabled());
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 2u);
    EXPECT_EQ(sink.items().back().kind, RecordingSink::Item::Stop);
    // It runs again, joining the old clock thread first.
    sink.onBuffer = nullptr;
    gen->setEnabled(true);
    tick(47);
    // Two buffers from the first run and one from tick 47 of the new run.
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 3u);
}

}  // namespace
}  // namespace talu::test
