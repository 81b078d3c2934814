// SPDX-License-Identifier: Apache-2.0
// The console's calls as a low-rate speech codec (Opus at 6 kbit/s) leaves
// them: a tone dropped to -20 dB for a few frames, bent a percent or two
// for a few more, its level swinging by a few dB, and the call-band tone of
// a dual tone gone for a quarter of a second while its 3300 Hz holds on,
// its phase wandering over the seconds. Made here, not by the codec, so
// that the tests need no codec; each case is one call heard as one event.

#include "calls/SequenceTiming.h"
#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using talu::decoder::Event;
using talu::decoder::EventKind;

namespace talu::test {
namespace {

constexpr double kRate = 22050;
constexpr double kTwoPi = 2 * std::numbers::pi;

size_t at(double seconds)
{
    return size_t(seconds * kRate);
}

// Scales [from, to) by `db`.
void gain(Signal& s, double from, double to, double db)
{
    const float g = float(std::pow(10.0, db / 20));
    for (size_t n = at(from); n < at(to) && n < s.size(); ++n) s[n] *= g;
}

// The codec's level swing: every 50 ms a gain of its own, within +-db.
void swing(Signal& s, double db, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-db, db);
    for (double t = 0; at(t) < s.size(); t += 0.05) gain(s, t, t + 0.05, d(rng));
}

// [from, to) of the line replaced by a sine of `hz` that starts in phase
// with what was there (the codec's bend of the tone it codes).
void bend(Signal& s, double from, double to, double hz, double amplitude)
{
    for (size_t n = at(from); n < at(to) && n < s.size(); ++n)
        s[n] = float(amplitude * std::sin(kTwoPi * hz * double(n - at(from)) / kRate));
}

// A sine whose frequency wanders around `hz` by up to `wanderHz`, slowly
// (a cycle of its wander takes about a second): a single sine fits no
// second of it, each tenth of a second of it is one.
Signal wandering(double hz, double seconds, double wanderHz, double amplitude)
{
    Signal s(at(seconds));
    double phase = 0;
    for (size_t n = 0; n < s.size(); ++n) {
        const double t = double(n) / kRate;
        const double f = hz + wanderHz * (0.6 * std::sin(kTwoPi * t / 1.3) + 0.4 * std::sin(kTwoPi * t / 0.7 + 1.0));
        phase += kTwoPi * f / kRate;
        s[n] = float(amplitude * std::sin(phase));
    }
    return s;
}

Signal mixed(const Signal& a, const Signal& b)
{
    Signal out = a;
    for (size_t n = 0; n < out.size() && n < b.size(); ++n) out[n] += b[n];
    return out;
}

class DecoderCodecLineTest : public ConsoleLineTest {
protected:
    // Grid call "2 - 5" (430 Hz, then 1080 Hz from 0.75 s on) after 0.3 s
    // of silence, as the console plays it.
    Signal grid25()
    {
        card->clearRecordings();
        pause(0.3);
        play(3, [] { tones::PlayDtivCall(2, 5); });
        pause(0.6);
        return line();
    }
};

constexpr double kGridStart = 0.3;
constexpr double kSecondTone = kGridStart + 15 * 0.05;  // 15 blocks of 50 ms

// What the line holds is grid call "2 - 5", whole, and nothing else.
void expectGrid25Whole(const Signal& signal)
{
    const std::vector<Event> heard = decode(signal);
    ASSERT_EQ(heard.size(), 1u) << describe(heard);
    EXPECT_EQ(heard[0].kind, EventKind::GridCall) << describe(heard);
    EXPECT_EQ(heard[0].identity.caption, "2 - 5");
    EXPECT_TRUE(heard[0].complete);
    EXPECT_NEAR(heard[0].lengthMs, 48 * 50, 30);
}

// Pieces of one clear tone that the codec split apart are one tone, and
// two tones with the codec's hole where they switch are one run: the call
// is named whole, at its own length. A fading copy of a tone after it
// ended (a room's echo) is no piece of it.
TEST_F(DecoderCodecLineTest, CallBrokenUpByTheCodecIsNamedWhole)
{
    const Signal clean = grid25();
    const double mid = kSecondTone + 0.8;  // inside the call's 1080 Hz
    struct Row {
        const char* name;
        Signal signal;
    };
    std::vector<Row> rows;
    Signal hole = clean;
    gain(hole, mid, mid + 0.06, -20);
    swing(hole, 3, 1);
    rows.push_back({"60 ms hole at -20 dB, level swinging +-3 dB", hole});
    Signal holes = clean;
    for (const double t : {kSecondTone + 0.3, kSecondTone + 0.9}) gain(holes, t, t + 0.05, -20);
    rows.push_back({"two 50 ms holes, white noise +10 dB", withNoise(holes, 10)});
    Signal bent = clean;
    bend(bent, mid, mid + 0.05, 1080 * 1.015, 0.42);
    rows.push_back({"50 ms bent 1.5 % up", bent});
    Signal bentInHole = clean;
    gain(bentInHole, mid, mid + 0.06, -20);
    bend(bentInHole, mid + 0.015, mid + 0.06, 1080 * 0.985, 0.42);
    rows.push_back({"a hole, the tone in it bent 1.5 % down", bentInHole});
    Signal switchHole = clean;
    gain(switchHole, kSecondTone - 0.05, kSecondTone + 0.05, -40);
    rows.push_back({"a 100 ms hole where its tones switch", switchHole});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectGrid25Whole(row.signal);
    }

    // A test tone of 1 s, and 60 ms after it its echo 20 dB down for 0.3 s.
    Signal echo = silence(0.3);
    append(echo, sine(1000, 1.0, 0.42));
    append(echo, silence(0.06));
    append(echo, sine(1000, 0.3, 0.042));
    append(echo, silence(0.5));
    const std::vector<Event> heard = decode(echo);
    ASSERT_EQ(heard.size(), 1u) << describe(heard);
    ASSERT_FALSE(heard[0].tones.empty());
    EXPECT_NEAR(heard[0].tones[0].lengthMs, 1000, 30) << "the echo is no piece of the tone";
}

// A role tone with its 3300 Hz through the codec: the call-band tone gone
// for up to 0.27 s now and then while the 3300 Hz holds (itself broken for
// a few frames), and its frequency wandering by a few hertz, is one role
// tone, whole. Two role tones with a pause between, where the 3300 Hz
// stopped too, stay two.
TEST_F(DecoderCodecLineTest, DualToneThroughTheCodecIsOneRoleTone)
{
    const double seconds = calls::kRoleToneBlocks * 0.05;
    Signal role = wandering(2100, seconds, 3.0, 0.3);
    for (const double t : {1.0, 5.6, 12.8, 17.1}) gain(role, t, t + 0.27, -30);
    Signal pilot = sine(3300, seconds, 0.3);
    for (const double t : {1.1, 5.7, 12.9}) gain(pilot, t, t + 0.05, -30);
    Signal codec = silence(0.3);
    append(codec, mixed(role, pilot));
    append(codec, silence(0.5));

    Signal twice = silence(0.3);
    const Signal once = mixed(sine(2100, 1.0, 0.3), sine(3300, 1.0, 0.3));
    append(twice, once);
    append(twice, silence(0.25));
    append(twice, once);
    append(twice, silence(0.5));

    {
        SCOPED_TRACE("20 s of 2100 + 3300 Hz, broken and wandering");
        const std::vector<Event> heard = decode(codec);
        ASSERT_EQ(heard.size(), 1u) << describe(heard);
        EXPECT_EQ(heard[0].kind, EventKind::RoleTone);
        EXPECT_EQ(heard[0].identity.role, "REM");
        EXPECT_TRUE(heard[0].complete);
        EXPECT_TRUE(heard[0].pilotMix);
        EXPECT_NEAR(heard[0].lengthMs, seconds * 1000, 30);
    }
    {
        SCOPED_TRACE("2100 + 3300 Hz twice, 0.25 s of silence between");
        const std::vector<Event> heard = decode(twice);
        ASSERT_EQ(heard.size(), 2u) << describe(heard);
        for (const Event& e : heard) {
            EXPECT_EQ(e.kind, EventKind::RoleTone);
            EXPECT_FALSE(e.complete);
            EXPECT_NEAR(e.lengthMs, 1000, 30);
        }
    }
}

}  // namespace
}  // namespace talu::test
