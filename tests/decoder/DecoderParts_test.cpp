// SPDX-License-Identifier: Apache-2.0
#include "decoder/CallCatalog.h"
#include "decoder/Decimator.h"
#include "decoder/EventFormat.h"
#include "platform/dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace talu::decoder;

namespace talu::test {
namespace {

TEST(DecoderFftTest, MatchesADirectTransform)
{
    // The three sizes are powers of two, small enough for the direct sum below, which costs n
    // times n/2 + 1 steps, to stay quick.
    for (const size_t n : {8u, 64u, 256u}) {
        SCOPED_TRACE(n);
        // Seeding with n gives each size the same samples on every run, so a failure can be
        // repeated.
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> u(-1, 1);
        std::vector<float> x(n);
        for (float& v : x) v = u(rng);
        // Real input has a spectrum whose upper half mirrors the lower, so bins 0 to n/2 hold all
        // of it: 5 bins for n = 8.
        std::vector<std::complex<float>> out(n / 2 + 1);
        platform::dsp::RealFft<float> fft(n);
        fft.transform(x, out);
        for (size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> want = 0;
            for (size_t i = 0; i < n; ++i)
                want += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * double(k * i) / double(n));
            // Each bin sums n samples, so the tolerance grows with n: 0.0008 for 8 points, 0.0256
            // for 256.
            ASSERT_NEAR(out[k].real(), want.real(), 1e-4 * double(n)) << "bin " << k;
            ASSERT_NEAR(out[k].imag(), want.imag(), 1e-4 * double(n)) << "bin " << k;
        }
    }
    // 100 is not a power of two, and the constructor must refuse it rather than leave transform()
    // to give wrong bins.
    EXPECT_THROW(platform::dsp::RealFft<float>(100), std::invalid_argument);
}

// Gain of a steady sine through the decimator, after its start-up.
double gainDb(double rate, double hz)
{
    Decimator d(rate);
    const size_t n = size_t(rate);
    // process() returns how many samples it wrote; maxOutput() sizes the buffer beforehand, so
    // only the first m entries of out are results.
    std::vector<float> in(n), out(d.maxOutput(n));
    for (size_t i = 0; i < n; ++i) in[i] = float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    const size_t m = d.process(in.data(), n, out.data());
    // The second half, past the filter's settling.
    const size_t from = m / 2;
    double sum = 0;
    for (size_t i = from; i < m; ++i) sum += double(out[i]) * out[i];
    // A sine of amplitude 1 has a mean square of 1/2, so the factor 2 makes an unchanged tone read
    // 0 dB. Power is summed whatever its frequency, so a tone that folds counts at full strength.
    return 10 * std::log10(sum / double(m - from) * 2);
}

TEST(DecoderDecimatorTest, KeepsTheCallBandAndStopsWhatWouldFoldIntoIt)
{
    for (const double rate : {22050.0, 24000.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        for (const double hz : {316.0, 1207.0, 3300.0, 3400.0}) EXPECT_NEAR(gainDb(rate, hz), 0.0, 0.2) << hz;
        // Sampling at out moves a tone at f to its distance from out: out - 1000 would be heard at
        // 1000 Hz and out + 500 at 500 Hz, both inside the call band. Only the filter ahead of the
        // decimation can hold them under -45 dB.
        const double out = Decimator(rate).outputRate();
        // Lands below 3.5 kHz once decimated.
        EXPECT_LT(gainDb(rate, out - 1000), -45.0);
        EXPECT_LT(gainDb(rate, out + 500), -45.0);
    }
    EXPECT_EQ(Decimator(8000).factor(), 1);
    EXPECT_NEAR(gainDb(8000, 1000), 0.0, 0.2);
    // DC is taken out.
    Decimator d(22050);
    std::vector<float> in(22050, 0.5f), out(d.maxOutput(in.size()));
    const size_t m = d.process(in.data(), in.size(), out.data());
    // Only the last sample of the second is checked, since removing a constant takes time to
    // settle; by then 0.5 must have shrunk below 0.001.
    EXPECT_LT(std::abs(out[m - 1]), 1e-3);
}

// Shared by the text and JSON tests, whose expected strings spell out these values. The field
// complete is left at its default, which the JSON test needs to be true.
Event taluButton5()
{
    Event e;
    e.kind = EventKind::PairCall;
    e.identity.modes = {"TALU"};
    e.identity.button = 5;
    e.identity.caption = "7 - 15";
    e.startSeconds = 1.25;
    e.lengthMs = 1500.0;
    e.tones = {{1207.0, 750.0}, {1479.0, 750.0}};
    e.levelDbfs = -3.0;
    e.snrDb = 48.1;
    return e;
}

TEST(DecoderFormatTest, TextLineOfEachKind)
{
    EventOrigin file;
    file.file = "call.wav";
    EXPECT_EQ(textLine(taluButton5(), file),
              "00:00:01.250  pair-call TALU button 05 \"7 - 15\"  1207.0/1479.0 Hz  1500.0 ms  -3.0 dBFS  SNR 48.1 dB");
    struct Row {
        Event event;
        const char* identity;
    };
    Event grid;
    grid.kind = EventKind::GridCall;
    grid.identity.column = 9;
    grid.identity.row = 2;
    grid.identity.caption = "9 - 2";
    Event circular;
    circular.kind = EventKind::CircularCall;
    circular.identity.circular = "2/11";
    Event role;
    role.kind = EventKind::RoleTone;
    role.identity.role = "DSP";
    role.identity.roleFrequency = 1400;
    role.pilotMix = true;
    // The variant is not printed as it stands: TALU must come out as OTB-1139.
    Event clearing;
    clearing.kind = EventKind::ClearingTone;
    clearing.identity.variant = "TALU";
    Event down;
    down.kind = EventKind::KeyDown;
    Event pilot;
    pilot.kind = EventKind::Pilot;
    // Left wholly at its defaults, which must read as a plain tone.
    Event tone;
    // clang-format off
    const std::vector<Row> rows = {
        {grid, "grid-call DTIV \"9 - 2\""},   {circular, "circular-call DTIV 2/11"},
        {role, "role-tone DSP-1400 +3300"},   {clearing, "clearing-tone OTB-1139"},
        {down, "key-down 2227/2295"},         {pilot, "pilot 3300"},
        {tone, "tone"},
    };
    // clang-format on
    for (const Row& r : rows) EXPECT_EQ(identityText(r.event), r.identity);
    Event cut = taluButton5();
    cut.complete = false;
    EXPECT_EQ(textLine(cut, file).substr(textLine(cut, file).size() - 4), " cut");
    // 3723 s is 1 h 2 min 3 s, and .0456 is rounded to .046, not cut to .045.
    EXPECT_EQ(offsetText(3723.0456), "01:02:03.046");
}

TEST(DecoderFormatTest, JsonLineHasTheStableFields)
{
    EventOrigin file;
    file.file = "call.wav";
    file.line = "call.wav:1";
    const auto j = toJson(taluButton5(), file);
    // Comparing the whole dump fixes the order of the keys and the number format as well as the
    // values.
    EXPECT_EQ(
        j.dump(),
        R"({"kind":"pair-call","line":"call.wav:1","file":"call.wav","offset_s":1.25,"length_ms":1500.0,"complete":true,)"
        R"("tones":[{"frequency_hz":1207.0,"length_ms":750.0},{"frequency_hz":1479.0,"length_ms":750.0}],)"
        R"("level_dbfs":-3.0,"snr_db":48.1,"modes":["TALU"],"button":5,"caption":"7 - 15"})");
    EventOrigin live;
    live.live = true;
    live.startTime = std::chrono::system_clock::time_point(std::chrono::seconds(1000000000));
    live.line = "hw:3";
    const auto l = toJson(taluButton5(), live);
    // The keys must keep the order they were put in; sorted by name, "button" would come first.
    EXPECT_EQ(l.begin().key(), "kind");
    EXPECT_EQ(std::next(l.begin()).key(), "line");
    EXPECT_EQ(l["line"], "hw:3");
    EXPECT_FALSE(l.contains("file"));
    EXPECT_FALSE(l.contains("offset_s"));
    // 1e9 s + 1.25 s, in whatever zone the test runs: the milliseconds and
    // the offset's form are what is fixed.
    const std::string time = l["time"];
    EXPECT_EQ(time.size(), std::string("2001-09-09T01:46:41.250+00:00").size()) << time;
    // The date, the T and the time to the second take 19 characters, so the milliseconds start at
    // index 19.
    EXPECT_EQ(time.substr(19, 4), ".250") << time;
}

// The catalogue is read left to right without look-back: no two calls may
// share their steps, and no call's steps may begin another's.
TEST(DecoderCatalogTest, NoCallIsAnotherOrTheStartOfAnother)
{
    const auto& calls = callCatalog();
    for (size_t a = 0; a < calls.size(); ++a) {
        for (size_t b = 0; b < calls.size(); ++b) {
            if (a == b) continue;
            const auto& x = calls[a].steps;
            const auto& y = calls[b].steps;
            // A longer call cannot begin a shorter one, and the swapped pair gets its own turn.
            // Equal lengths go on, so that duplicates are caught.
            if (x.size() > y.size()) continue;
            // Stays true only if every step of x agrees in both frequency and blocks, so calls on
            // the same tones with different lengths may coexist. A call without steps would count
            // as the start of every other.
            bool prefix = true;
            for (size_t i = 0; i < x.size() && prefix; ++i)
                prefix = x[i].frequencyHz == y[i].frequencyHz && x[i].blocks == y[i].blocks;
            EXPECT_FALSE(prefix) << kindName(calls[a].kind) << " " << calls[a].identity.caption << " / "
                                 << kindName(calls[b].kind) << " " << calls[b].identity.caption;
        }
    }
}

}  // namespace
}  // namespace talu::test
