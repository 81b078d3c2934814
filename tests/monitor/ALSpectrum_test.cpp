// SPDX-License-Identifier: Apache-2.0
#include "monitor/ALSpectrum.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

using talu::monitor::TALSpectrum;
using talu::platform::components::InputPin;
using talu::platform::components::StreamBuffer;
using talu::platform::components::StreamFormat;

namespace talu::test {
namespace {

// Rate and block length are chosen so that the expected frequencies come out exact in binary:
// 22050 / 256 = 86.1328125, and a whole bin times that width has no rounding error. That is why
// readings below are compared with EXPECT_EQ and not with a tolerance. Changing either constant
// means recomputing the literal frequencies in the tables.
constexpr double kRate = 22050.0;
constexpr double kBinWidth = 86.1328125;
constexpr size_t kBlock = 256;

// What a spectrum scope would see: copies of everything it is given.
struct RecordingSink : InputPin {
    std::vector<StreamFormat> starts;
    std::vector<std::vector<double>> buffers;
    int stops = 0;
    void streamStart(const StreamFormat& f) override { starts.push_back(f); }
    // Reads the buffer as doubles, so this sink fits the component's output pins, not a 16-bit
    // input stream.
    void streamBuffer(const StreamBuffer& b) override { buffers.emplace_back(b.doubles().begin(), b.doubles().end()); }
    void streamStop() override { ++stops; }
};

struct Result {
    QObject* sender;
    int channel;
    double frequency;
    double maxFrequency;
    // Recorded inside the handler, so a test can tell which thread raised it.
    std::thread::id thread;
};

// A * cos(2*pi*bin*n/256), rounded to 16 bits; `bin` need not be whole.
std::vector<int16_t> tone(double bin, double amplitude, size_t count = kBlock, double offset = 0)
{
    std::vector<int16_t> s(count);
    // The phase step depends on kBlock and not on `count`, so `count` only cuts or extends the
    // same wave: tone(12, A) runs 12 whole cycles in 256 samples, and a count of 200 gives its
    // first 200 samples. Offset plus amplitude must stay within 16 bits, since the cast does not
    // clamp.
    for (size_t n = 0; n < count; ++n)
        s[n] = int16_t(std::nearbyint(offset + amplitude * std::cos(2 * std::numbers::pi * bin * double(n) / kBlock)));
    return s;
}

// Each part keeps its own phase from n = 0, so joining full 256-sample tones gives blocks that
// each hold a single clean bin.
std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Cuts `s` into consecutive pieces; the sizes must not add up to more than s.size(), or the
// iterators run past the end. For 512 samples, {300, 211, 1} starts pieces at 0, 300 and 511.
std::vector<std::vector<int16_t>> split(const std::vector<int16_t>& s, std::initializer_list<size_t> sizes)
{
    std::vector<std::vector<int16_t>> out;
    size_t at = 0;
    for (size_t n : sizes) {
        out.emplace_back(s.begin() + long(at), s.begin() + long(at + n));
        at += n;
    }
    return out;
}

// |X[k]| for k = 0..127 by the definition, bin 0 forced to 0.
std::vector<double> directSpectrum(const int16_t* x)
{
    // The vector starts zeroed and the loop begins at k = 1, which is what forces bin 0 to 0.
    std::vector<double> m(kBlock / 2);
    for (size_t k = 1; k < m.size(); ++k) {
        long double re = 0, im = 0;
        for (size_t n = 0; n < kBlock; ++n) {
            // Reducing k * n modulo 256 drops whole turns, so the angle stays small and precise: k
            // = 100, n = 200 gives 20000, which leaves 32, an eighth of a turn.
            const long double a = -2.0L * std::numbers::pi_v<long double> * (long double)((k * n) % kBlock) / kBlock;
            re += x[n] * std::cos(a);
            im += x[n] * std::sin(a);
        }
        // No scaling by the block length: a cosine of amplitude A on a whole bin between 1 and 127
        // gives 128 * A, so 10000 reads 1280000.
        m[k] = double(std::sqrt(re * re + im * im));
    }
    return m;
}

// A test calls start(), then feed(), then runUiEvents(). Spectra reach `sink` during feed()
// itself, while readings wait as posted events and appear in `results` only once runUiEvents() has
// run. Checking `results` earlier finds it empty.
class SpectrumFixture : public ::testing::Test {
protected:
    RecordingSink sink;  // outlives the component, which sends it the stop notice
    std::unique_ptr<TALSpectrum> spectrum = std::make_unique<TALSpectrum>();
    std::shared_ptr<std::vector<Result>> results = std::make_shared<std::vector<Result>>();

    void SetUp() override
    {
        spectrum->outputPin(0).connect(sink);
        // The handler holds its own reference to the log instead of capturing `this`. `results` is
        // declared after `spectrum` and so is released first; the log must still exist for as long
        // as the component can call the handler.
        auto log = results;
        spectrum->OnFrequencyResult = [log](QObject* sender, int channel, double f, double maxF) {
            log->push_back({sender, channel, f, maxF, std::this_thread::get_id()});
        };
    }
    void start(uint32_t bits = 16, uint32_t channels = 1) { spectrum->inputPin().streamStart({kRate, channels, bits}); }
    void feed(const std::vector<int16_t>& samples, uint32_t channels = 1)
    {
        spectrum->inputPin().streamBuffer(StreamBuffer(std::span<const int16_t>(samples), channels));
    }
    // Delivers the events already posted for the calling thread and returns, so no event loop has
    // to run. Call it from the test's thread.
    static void runUiEvents() { QCoreApplication::sendPostedEvents(); }
};

// --- the measurement's edge cases --------------------------------------------

struct MeasureCase {
    const char* name;
    std::vector<int16_t> beforeStart;           // fed before the start notice
    std::vector<std::vector<int16_t>> buffers;  // fed after it
    size_t spectra;                             // blocks expected on the spectrum pin
    double frequency;                           // the reading after the last block
    // Left empty, the last block is still compared with the direct sum; a bin given here adds a
    // check against a value worked out by hand.
    std::optional<size_t> checkBin = {};        // ...and this bin's magnitude
    double magnitude = 0;
    double magnitudeTolerance = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MeasureCase; without it a failure prints the raw bytes of the row.
void PrintTo(const MeasureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeasurementTable : public SpectrumFixture, public ::testing::WithParamInterface<MeasureCase> {};

TEST_P(MeasurementTable, SpectraAndReading)
{
    const MeasureCase& c = GetParam();
    // These samples are deliberately left out of `stream`. If the component kept them, its blocks
    // would be shifted against the expected ones and the comparison would fail.
    if (!c.beforeStart.empty()) feed(c.beforeStart);
    start();
    std::vector<int16_t> stream;
    for (const auto& b : c.buffers) {
        feed(b);
        stream.insert(stream.end(), b.begin(), b.end());
    }

    // Every spectrum is that of one consecutive 256-sample block of what
    // was fed after the start notice, whatever the buffer boundaries.
    ASSERT_EQ(sink.buffers.size(), c.spectra);
    // Checks the table row against itself: 300 + 211 + 1 samples must be listed as 2 spectra. It
    // also keeps the block offsets below inside `stream`.
    ASSERT_EQ(stream.size() / kBlock, c.spectra);
    for (size_t b = 0; b < c.spectra; ++b) {
        const auto& got = sink.buffers[b];
        ASSERT_EQ(got.size(), kBlock / 2);
        EXPECT_EQ(got[0], 0.0) << "block " << b;
        const auto expected = directSpectrum(stream.data() + b * kBlock);
        for (size_t k = 1; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-6) << "block " << b << " bin " << k;
    }
    if (c.checkBin) {
        EXPECT_NEAR(sink.buffers.back()[*c.checkBin], c.magnitude, c.magnitudeTolerance);
    }

    runUiEvents();
    // One reading even for the row with four blocks, because no events are handled between the
    // buffers and only the newest result is delivered.
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(results->back().frequency, c.frequency);
    // Half the sampling rate, which is also 128 bin widths.
    EXPECT_EQ(results->back().maxFrequency, 11025.0);
    EXPECT_EQ(results->back().channel, 0);
}

// Positions must be below 256, as they index the block unchecked.
std::vector<int16_t> impulses(std::initializer_list<size_t> at, int16_t value)
{
    std::vector<int16_t> s(kBlock, 0);
    for (size_t i : at) s[i] = value;
    return s;
}

// Rounding 256 samples to 16 bits moves a bin by at most 256 * 0.5.
constexpr double kQuantisation = 128.0;

// clang-format off
const MeasureCase kMeasureCases[] = {
    {"Silence", {}, {std::vector<int16_t>(kBlock, 0)}, 1, 0.0, 1, 0.0, 0.0},
    {"ConstantOffsetReadsZero", {}, {std::vector<int16_t>(kBlock, 12000)}, 1, 0.0, 5, 0.0, 0.0},
    {"OffsetNeverDecides", {}, {tone(30, 100, kBlock, 20000)}, 1, 30 * kBinWidth, 30, 12800, kQuantisation},
    {"CosineAtBin12", {}, {tone(12, 10000)}, 1, 1033.59375, 12, 1280000, kQuantisation},
    {"CosineAtBin64", {}, {tone(64, 10000)}, 1, 5512.5, 64, 1280000, kQuantisation},
    {"CosineAtBin127", {}, {tone(127, 10000)}, 1, 10938.8671875, 127, 1280000, kQuantisation},
    // An impulse has all magnitudes equal: the first of equal maxima wins.
    {"ImpulseGivesBin1", {}, {impulses({0}, 30000)}, 1, kBinWidth, 127, 30000, 0.0},
    // Two impulses N/2 apart: even bins all 2A, odd bins 0.
    {"EqualEvenBinsGiveBin2", {}, {impulses({0, 128}, 15000)}, 1, 2 * kBinWidth, 126, 30000, 0.0},
    {"ToneNearerTheLowerBin", {}, {tone(12.3, 8000)}, 1, 12 * kBinWidth},
    {"ToneNearerTheUpperBin", {}, {tone(12.7, 8000)}, 1, 13 * kBinWidth},
    // 300 samples give one block and keep 44; 211 more do not fill the
    // next, the 212th does.
    {"LeftoverCompletedByLaterBuffers", {},
     split(concat({tone(12, 5000), tone(40, 5000)}), {300, 211, 1}), 2, 40 * kBinWidth},
    {"BufferOf1024GivesFourBlocks", {},
     {concat({tone(10, 3000), tone(20, 3000), tone(30, 3000), tone(50, 3000)})}, 4, 50 * kBinWidth},
    {"BuffersBeforeTheStartNoticeIgnored", tone(40, 9000, 100), {std::vector<int16_t>(kBlock, 0)}, 1, 0.0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EdgeCases, MeasurementTable, ::testing::ValuesIn(kMeasureCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// --- stream notices ------------------------------------------------------------

struct FormatCase {
    const char* name;
    // 64 makes the test feed doubles; with the other values it sends 16-bit samples whatever the
    // notice says, so the notice alone decides whether anything is measured.
    uint32_t bits;
    bool measured;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamFormats : public SpectrumFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StreamFormats, OnlyPcm16AndDoubleStreamsAreMeasured)
{
    const FormatCase& c = GetParam();
    RecordingSink frequencies;
    spectrum->frequencyOutputPin(0).connect(frequencies);
    start(c.bits);
    const auto samples = tone(12, 1000);
    std::vector<double> asDoubles(samples.begin(), samples.end());
    if (c.bits == 64)
        spectrum->inputPin().streamBuffer(StreamBuffer(std::span<const double>(asDoubles), 1));
    else
        feed(samples);
    // `frequencies` is a local and is destroyed before the fixture's component, which closes a
    // running stream on its sinks when it goes. Ending the stream here keeps that notice from
    // reaching a dead object.
    spectrum->inputPin().streamStop();

    if (c.measured) {
        ASSERT_EQ(sink.starts.size(), 1u);
        // The output is announced as 64-bit mono for both accepted input formats.
        EXPECT_EQ(sink.starts[0], (StreamFormat{kRate, 1, 64}));
        EXPECT_EQ(sink.buffers.size(), 1u);
        EXPECT_EQ(sink.stops, 1);
        ASSERT_EQ(frequencies.starts.size(), 1u);
        // One reading is produced per 256-sample block, so this pin's rate is the block rate,
        // about 86.13 per second.
        EXPECT_EQ(frequencies.starts[0].sampleRate, kRate / 256);
        EXPECT_EQ(frequencies.buffers, (std::vector<std::vector<double>>{{12 * kBinWidth}}));
        EXPECT_EQ(frequencies.stops, 1);
    } else {
        EXPECT_TRUE(sink.starts.empty());
        EXPECT_TRUE(sink.buffers.empty());
        EXPECT_EQ(sink.stops, 0);
        EXPECT_TRUE(frequencies.buffers.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamFormats,
                         ::testing::Values(FormatCase{"Pcm16", 16, true}, FormatCase{"Doubles", 64, true},
                                           FormatCase{"Pcm8", 8, false}, FormatCase{"Pcm24", 24, false},
                                           FormatCase{"Float32", 32, false}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SpectrumFixture, BuffersAfterTheStopNoticeAreIgnoredAndARestartBeginsEmpty)
{
    start();
    feed(tone(20, 1000, 200));  // 200 samples wait in the block
    spectrum->inputPin().streamStop();
    // A full block's worth, so a spectrum would appear if the component were still listening, with
    // or without the 200 waiting samples.
    feed(tone(20, 1000));
    EXPECT_TRUE(sink.buffers.empty());

    start();
    // Had the 200 old samples survived the restart, 56 new ones would complete a block; 255 giving
    // nothing and one more giving a spectrum shows the count began at zero.
    feed(tone(33, 1000, 255));
    EXPECT_TRUE(sink.buffers.empty());  // nothing of the first stream was kept
    feed(tone(33, 1000, 1));
    ASSERT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(sink.starts.size(), 2u);
    EXPECT_EQ(sink.stops, 1);
}

TEST_F(SpectrumFixture, ChannelsOfAnInterleavedStreamAreMeasuredApart)
{
    // The channel count comes first because it decides which pins exist: with 2 channels,
    // outputPin(1) is valid and outputPin(2) throws.
    spectrum->setCountChannels(2);
    RecordingSink second;
    spectrum->outputPin(1).connect(second);
    start(16, 2);
    const auto left = tone(17, 4000), right = tone(90, 4000);
    std::vector<int16_t> frames;
    // One frame is left then right, so 512 samples carry 256 frames and fill exactly one block per
    // channel.
    for (size_t i = 0; i < kBlock; ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    feed(frames, 2);
    EXPECT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(second.buffers.size(), 1u);
    runUiEvents();
    // Pending results are kept per channel: both arrive although no events ran between them, so
    // one channel's reading does not replace the other's.
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].channel, 0);
    EXPECT_EQ((*results)[0].frequency, 17 * kBinWidth);
    EXPECT_EQ((*results)[1].channel, 1);
    EXPECT_EQ((*results)[1].frequency, 90 * kBinWidth);
    EXPECT_THROW(spectrum->outputPin(2), std::out_of_range);
    spectrum->inputPin().streamStop();  // `second` goes before the component
    EXPECT_EQ(second.stops, 1);
}

TEST_F(SpectrumFixture, OrderSetsTheBlockLengthAtTheNextStart)
{
    spectrum->setOrder(4);  // 16-sample blocks, 8 bins of 22050/16 Hz
    start();
    std::vector<int16_t> s(16);
    // Three cycles in 16 samples put the peak at bin 3, or 3 * 1378.125 = 4134.375 Hz.
    for (size_t n = 0; n < 16; ++n)
        s[n] = int16_t(std::nearbyint(1000 * std::cos(2 * std::numbers::pi * 3 * double(n) / 16)));
    feed(s);
    ASSERT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(sink.buffers[0].size(), 8u);
    runUiEvents();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(results->back().frequency, 3 * 22050.0 / 16);
    EXPECT_THROW(spectrum->setSamplingWindowStep(1), std::invalid_argument);
    EXPECT_THROW(spectrum->setOrder(0), std::invalid_argument);
}

// --- hand-off to the UI thread -------------------------------------------------

TEST_F(SpectrumFixture, ABurstOfResultsRaisesTheHandlerOnceWithTheNewest)
{
    start();
    std::thread capture([this] {
        for (int bin = 10; bin < 20; ++bin) feed(tone(bin, 5000));
    });
    // Joining first guarantees that all ten blocks are measured, and that `results` is not read
    // while the other thread works.
    capture.join();
    EXPECT_TRUE(results->empty());  // never raised on the delivering thread

    runUiEvents();
    ASSERT_EQ(results->size(), 1u);
    // The last tone fed was bin 19, so the nine earlier readings were overtaken, not queued.
    EXPECT_EQ(results->back().frequency, 19 * kBinWidth);
    EXPECT_EQ(results->back().sender, spectrum.get());
    EXPECT_EQ(results->back().thread, std::this_thread::get_id());

    // Handling cleared the pending mark: the next result posts again.
    std::thread more([this] { feed(tone(5, 5000)); });
    more.join();
    runUiEvents();
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ(results->back().frequency, 5 * kBinWidth);
    runUiEvents();
    EXPECT_EQ(results->size(), 2u);
}

TEST_F(SpectrumFixture, NothingIsRaisedAfterDestructionEvenWithANotificationPending)
{
    start();
    feed(tone(12, 5000));
    spectrum.reset();
    EXPECT_EQ(sink.stops, 1);  // the running stream is closed on the sinks
    // Gives the notification left over from feed() its chance to run; the log outlives the
    // component, so a late call would show up in it.
    runUiEvents();
    EXPECT_TRUE(results->empty());
}

}  // namespace
}  // namespace talu::test
