// SPDX-License-Identifier: Apache-2.0
// The console's own calls on lines that damage them in ways a real line does
// (a compander, clipping, a codec's swings), and the timings of a busy line:
// calls cut by calls, a pilot keyed under a call, a role tone let go early.
// Each event must name what was sent, and come out promptly.

#include "calls/CallTables.h"
#include "decoder/Decoder.h"
#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace talu::tones;
using talu::decoder::Event;
using talu::decoder::EventKind;
using talu::decoder::kindName;

namespace talu::test {
namespace {

constexpr double kRate = 22050;
constexpr double kPilotAmplitude = 20000.0 / 32768.0;  // the pilot generator's level

// An event, and how much of the line had been pushed when it came out (s).
struct Timed {
    Event event;
    double dueSeconds;
};

// Pushed 10 ms at a time, as live capture delivers the line.
std::vector<Timed> decodeTimed(const Signal& signal)
{
    std::vector<Timed> out;
    double pushed = 0;
    decoder::Decoder d(kRate, [&](const Event& e) { out.push_back({e, pushed}); });
    const size_t piece = size_t(kRate / 100);
    for (size_t at = 0; at < signal.size(); at += piece) {
        const size_t n = std::min(piece, signal.size() - at);
        pushed = double(at + n) / kRate;
        d.push(signal.data() + at, n);
    }
    d.finish();
    return out;
}

std::vector<Event> events(const std::vector<Timed>& timed)
{
    std::vector<Event> out;
    out.reserve(timed.size());
    for (const Timed& t : timed) out.push_back(t.event);
    return out;
}

std::vector<EventKind> kinds(const std::vector<Event>& heard)
{
    std::vector<EventKind> out;
    out.reserve(heard.size());
    for (const Event& e : heard) out.push_back(e.kind);
    return out;
}

// The 22050 Hz line as a telephone line's 8000 Hz copy: band-limited to
// 3800 Hz (a Hann-windowed sinc of 64 taps).
Signal toTelephoneRate(const Signal& s)
{
    constexpr double kStep = kRate / 8000.0, kCutoff = 3800.0 / kRate;
    constexpr int kTaps = 32;
    Signal out(size_t(double(s.size()) / kStep));
    for (size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * kStep;
        const auto centre = int64_t(t);
        double sum = 0;
        for (int64_t k = centre - kTaps + 1; k <= centre + kTaps; ++k) {
            if (k < 0 || k >= int64_t(s.size())) continue;
            const double x = t - double(k);
            const double sinc = x == 0 ? 1.0
                                       : std::sin(2 * std::numbers::pi * kCutoff * x) / (std::numbers::pi * kCutoff * x)
                                             / 2;
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / kTaps);
            sum += double(s[size_t(k)]) * 2 * kCutoff * sinc * window;
        }
        out[n] = float(sum);
    }
    return out;
}

// G.711 mu-law, 8 bits: the compander of a digital telephone line.
Signal muLaw(Signal s)
{
    constexpr double kMu = 255.0;
    for (float& v : s) {
        const double x = std::clamp(double(v), -1.0, 1.0);
        const double y = std::copysign(std::log1p(kMu * std::abs(x)) / std::log1p(kMu), x);
        const double q = std::round(y * 127.0) / 127.0;
        v = float(std::copysign((std::pow(1.0 + kMu, std::abs(q)) - 1.0) / kMu, q));
    }
    return s;
}

Signal clipped(Signal s, double gainDb)
{
    const float gain = float(std::pow(10.0, gainDb / 20));
    for (float& v : s) v = std::clamp(v * gain, -1.0f, 1.0f);
    return s;
}

void mixAt(Signal& s, const Signal& add, double atSeconds)
{
    const size_t start = size_t(atSeconds * kRate);
    if (s.size() < start + add.size()) s.resize(start + add.size(), 0.0f);
    for (size_t n = 0; n < add.size(); ++n) s[start + n] += add[n];
}

class DecoderHardLineTest : public ConsoleLineTest {
protected:
    Signal render(int32_t mode, const std::function<void()>& sequence)
    {
        card->clearRecordings();
        pause(0.3);
        play(mode, sequence);
        pause(0.5);
        return line();
    }
};

// A compander or clipping makes products of a loud tone elsewhere: mu-law
// puts 3244 Hz beside the circular call's 1080 Hz steps (near enough to be a
// pilot, and steady), a pilot clipped 12 dB over full scale folds its 7th
// harmonic to 1050 Hz. Neither product is an event; the tone it came of is
// named as sent. Real tones well under noise must still be named.
TEST_F(DecoderHardLineTest, ProductsOfALouderToneAreNoEventsOfTheirOwn)
{
    struct Row {
        const char* name;
        Signal signal;
        std::vector<EventKind> kinds;
        double rate = kRate;
    };
    Signal pilot = silence(0.3);
    append(pilot, sine(3300, 2.0, kPilotAmplitude));
    append(pilot, silence(0.5));
    Signal dual = silence(0.3);
    append(dual, sine(1000, 2.0, 0.42));
    mixAt(dual, sine(3300, 2.0, 0.42), 0.3);
    append(dual, silence(0.5));
    const std::vector<Row> rows = {
        {"circular 2/11 through mu-law",
         muLaw(toTelephoneRate(render(3, [] { PlayCircular(11); }))),
         {EventKind::CircularCall},
         8000},
        {"grid 7 - 1 through mu-law",
         muLaw(toTelephoneRate(render(3, [] { PlayDtivCall(7, 1); }))),
         {EventKind::GridCall},
         8000},
        {"pilot clipped +12 dB", clipped(pilot, 12), {EventKind::Pilot}},
        {"pilot under white noise, -6 dB", withNoise(pilot, -6), {EventKind::Pilot}},
        {"pair call under white noise, -6 dB",
         withNoise(render(0, [] { PlayPairCall(5); }), -6),
         {EventKind::PairCall}},
        {"1000 + 3300 Hz ended early, clipped +12 dB", clipped(dual, 12), {EventKind::RoleTone}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Event> heard = decode(row.signal, row.rate);
        EXPECT_EQ(kinds(heard), row.kinds) << describe(heard);
    }
}

// A role tone with its 3300 Hz that stops with nothing after it (the console
// closed, the role let go) is that role tone, ended early, however its two
// tones' balance swings on the way (a low-rate codec moves it by 10 dB from
// one 50 ms to the next, and drops the role's tone for a few frames now and
// then). A plain tone of the role's frequency alone stays a plain tone.
TEST_F(DecoderHardLineTest, RoleToneEndedEarlyIsThatRoleToneCut)
{
    Signal lok = render(0, [] { PlayRoleTone(3); });
    lok.resize(size_t(1.3 * kRate));  // closed 1 s into it
    append(lok, silence(0.5));

    // 3 s of 1000 + 3300 Hz whose balance swings +-5 dB each way every 50 ms,
    // 1000 Hz gone for 70 ms five times.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> swing(-5.0, 5.0);
    Signal swinging = silence(0.3);
    const Signal role = sine(1000, 3.0, 0.42), pilot = sine(3300, 3.0, 0.42);
    const size_t step = size_t(0.05 * kRate);
    for (size_t at = 0; at < role.size(); at += step) {
        const double r = std::pow(10.0, swing(rng) / 20), p = std::pow(10.0, swing(rng) / 20);
        const bool gone = at % size_t(0.55 * kRate) < size_t(0.07 * kRate) && at > 0;
        for (size_t n = at; n < std::min(at + step, role.size()); ++n)
            swinging.push_back(float((gone ? 0.0 : r) * role[n] + p * pilot[n]));
    }
    append(swinging, silence(0.5));

    Signal plain = silence(0.3);
    append(plain, sine(1000, 3.0, 0.85));
    append(plain, silence(0.5));

    struct Row {
        const char* name;
        Signal signal;
        EventKind kind;
        bool complete;
        double lengthMs;
    };
    const std::vector<Row> rows = {
        {"LOK of mode TALU, 1 s", lok, EventKind::RoleTone, false, 1000},
        {"1000 + 3300 Hz, 3 s, swinging", swinging, EventKind::RoleTone, false, 3000},
        {"1000 Hz alone, 3 s", plain, EventKind::Tone, true, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Event> heard = decode(row.signal);
        if (heard.size() != 1) {
            ADD_FAILURE() << "not one event: " << describe(heard);
            continue;
        }
        const Event& e = heard[0];
        EXPECT_EQ(e.kind, row.kind) << kindName(e.kind);
        EXPECT_EQ(e.complete, row.complete);
        EXPECT_NEAR(e.lengthMs, row.lengthMs, 30);
        if (row.kind == EventKind::RoleTone) {
            EXPECT_EQ(e.identity.role, "LOK");
            EXPECT_TRUE(e.pilotMix) << "its 3300 Hz is part of it";
        }
    }
}

// A pilot keyed while circular 2/11 plays is its own event wherever it
// falls against the circular's steps, and comes out promptly after its end:
// only a 3300 Hz that starts and ends with a call-band tone is that tone's.
TEST_F(DecoderHardLineTest, PilotKeyedUnderACircularIsReportedWhereverItFalls)
{
    const Signal circular = render(3, [] { PlayCircular(11); });
    const Signal pilot = sine(3300, 1.0, kPilotAmplitude);
    for (const double at : {0.8, 3.0, 6.4, 8.0, 8.3, 9.67, 12.0, 15.6}) {
        SCOPED_TRACE("pilot from " + std::to_string(at) + " s into the circular");
        Signal s = circular;
        for (float& v : s) v *= 0.7f;
        mixAt(s, pilot, 0.3 + at);
        const std::vector<Timed> heard = decodeTimed(s);
        if (heard.size() != 2) {
            ADD_FAILURE() << "not the circular and the pilot: " << describe(events(heard));
            continue;
        }
        const Timed* p = heard[0].event.kind == EventKind::Pilot ? &heard[0] : &heard[1];
        const Timed* c = p == &heard[0] ? &heard[1] : &heard[0];
        EXPECT_EQ(c->event.identity.circular, "2/11");
        EXPECT_EQ(p->event.kind, EventKind::Pilot) << describe(events(heard));
        EXPECT_NEAR(p->event.startSeconds, 0.3 + at, 0.02);
        EXPECT_NEAR(p->event.lengthMs, 1000, 20);
        EXPECT_LT(p->dueSeconds, 0.3 + at + 1.0 + 0.2) << "late after the pilot's end";
    }
}

// A call cut off by a newer sequence is reported within 100 ms of its cut,
// whatever comes after it and however long that takes: a role tone cut by a
// grid call, circular 2/11 cut by 2/7, itself cut by a 20 s role tone. A
// TALU call cut 0.5 s into its 1207 Hz by one on 1649 Hz waits for that
// 1649 Hz to outlast the other modes' 250 ms step: until then the line may
// be their "6 - 19" (1207, 1649 Hz) cutting a call on its own first tone.
TEST_F(DecoderHardLineTest, CutCallIsReportedWithinATenthOfASecondOfItsCut)
{
    struct Cut {
        int32_t mode;
        std::function<void()> play;
        double seconds;  // how long it sounds before the next one cuts it
    };
    struct Row {
        const char* name;
        std::vector<Cut> sequences;  // the last one plays to its end
        std::vector<EventKind> kinds;
        double dueAfterCut = 0.1;  // s
    };
    const std::vector<Row> rows = {
        {"role LOK cut by grid 3 - 5",
         {{1, [] { PlayRoleTone(3); }, 2.0}, {3, [] { PlayDtivCall(3, 5); }, 0}},
         {EventKind::RoleTone, EventKind::GridCall}},
        {"circular 2/11 cut by 2/7, cut by role DSP",
         {{3, [] { PlayCircular(11); }, 5.0}, {3, [] { PlayCircular(7); }, 4.0}, {1, [] { PlayRoleTone(1); }, 0}},
         {EventKind::CircularCall, EventKind::CircularCall, EventKind::RoleTone}},
        {"TALU button 5 cut by button 17 in its second tone",
         {{0, [] { PlayPairCall(5); }, 1.0}, {0, [] { PlayPairCall(17); }, 0}},
         {EventKind::PairCall, EventKind::PairCall}},
        {"TALU button 6 cut in its first tone by button 20",
         {{0, [] { PlayPairCall(6); }, 0.5}, {0, [] { PlayPairCall(20); }, 0}},
         {EventKind::PairCall, EventKind::PairCall},
         0.25 + 0.1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        card->clearRecordings();
        pause(0.3);
        std::vector<double> cuts;
        double at = 0.3;
        for (const Cut& c : row.sequences) {
            if (c.seconds > 0) {
                playFor(c.mode, c.play, c.seconds);
                at += c.seconds;
                cuts.push_back(at);
            } else {
                play(c.mode, c.play);
            }
        }
        pause(0.5);
        const std::vector<Timed> heard = decodeTimed(line());
        ASSERT_EQ(kinds(events(heard)), row.kinds) << describe(events(heard));
        for (size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_FALSE(heard[i].event.complete) << "event " << i;
            EXPECT_NEAR(heard[i].event.startSeconds + heard[i].event.lengthMs / 1000, cuts[i], 0.02) << "event " << i;
            EXPECT_LE(heard[i].dueSeconds, cuts[i] + row.dueAfterCut) << "event " << i << " came late";
        }
        EXPECT_TRUE(heard.back().event.complete);
    }
}

// A TALU call whose first tone a line took 0.1 s off (a codec's onset, a
// room's tail) is not cut by its own second tone once that outlasts the
// other modes' 0.25 s step: one event, the tones as heard.
TEST_F(DecoderHardLineTest, CallWithItsFirstToneShortenedIsNotCutByItsSecond)
{
    Signal s = silence(0.3);
    append(s, sine(1207, 0.63));
    append(s, sine(1479, 0.75));
    append(s, silence(0.5));
    const std::vector<Event> heard = decode(s);
    ASSERT_EQ(heard.size(), 1u) << describe(heard);
    EXPECT_TRUE(heard[0].complete) << describe(heard);
    EXPECT_EQ(heard[0].tones.size(), 2u) << describe(heard);
}

// A call whose last tone runs on into a newer call that begins on the same
// tone is heard whole once that tone has ended and the newer call's next
// tone has begun: not before (a longer tone there may be just a plain tone
// after it), and not once the newer call is over too.
TEST_F(DecoderHardLineTest, CallEndedIntoOneOnItsLastToneIsReportedOnceThatOneGoesOn)
{
    struct Row {
        const char* name;
        int32_t mode;
        std::function<void()> first, second;
        double firstSeconds;  // the first call
        double nextStep;      // the second call's first tone, run on from the first call's last
        const char* caption;  // the first call's
    };
    const std::vector<Row> rows = {
        {"grid 1 - 2, then 2 - 1", 3, [] { PlayDtivCall(1, 2); }, [] { PlayDtivCall(2, 1); }, 0.75 + 1.65, 0.75,
         "1 - 2"},
        {"TALU button 6, then button 20", 0, [] { PlayPairCall(6); }, [] { PlayPairCall(20); }, 1.5, 0.75, "7 - 20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        card->clearRecordings();
        pause(0.3);
        play(row.mode, row.first);
        play(row.mode, row.second);
        pause(0.5);
        const std::vector<Timed> heard = decodeTimed(line());
        if (heard.size() != 2) {
            ADD_FAILURE() << "not two calls: " << describe(events(heard));
            continue;
        }
        for (const Timed& t : heard) EXPECT_TRUE(t.event.complete) << describe(events(heard));
        EXPECT_EQ(heard[0].event.identity.caption, row.caption);
        const double end = 0.3 + row.firstSeconds;
        EXPECT_NEAR(heard[0].event.startSeconds + heard[0].event.lengthMs / 1000, end, 0.03);
        EXPECT_LE(heard[0].dueSeconds, end + row.nextStep + 0.1) << "came late";
    }
}

// SR34sip1 "2 - 7" cut within its first tone or just after it by "2 - 19",
// which begins on the same 1071 Hz: the line holds one longer 1071 Hz tone
// (with a few ms of the cut call's second tone, or a jump of phase, inside
// it), then 1649 Hz. The newer call is heard whole and the older one cut.
// Until the cut call's second tone has sounded a few frames, all that was
// heard of it is 1071 Hz for 5 blocks, which the other modes' clearing tone
// begins with too: a cut tone, no more.
TEST_F(DecoderHardLineTest, PairCallCutByOneOnTheSameFirstToneIsBothCalls)
{
    const std::vector<std::pair<double, EventKind>> cuts = {
        {230, EventKind::Tone}, {250, EventKind::Tone}, {260, EventKind::Tone},
        {270, EventKind::Tone}, {285, EventKind::Tone}, {300, EventKind::PairCall},
    };
    for (const auto& [cutMs, kind] : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cutMs) + " ms");
        card->clearRecordings();
        pause(0.3);
        playFor(
            1, [] { PlayPairCall(1); }, cutMs / 1000);
        play(1, [] { PlayPairCall(2); });
        pause(0.5);
        const std::vector<Event> heard = decode(line());
        if (heard.size() != 2) {
            ADD_FAILURE() << "not two calls: " << describe(heard);
            continue;
        }
        EXPECT_EQ(heard[0].kind, kind) << describe(heard);
        EXPECT_FALSE(heard[0].complete);
        // Measured over both pieces, across the jump of phase between them.
        EXPECT_NEAR(heard[0].tones.at(0).frequencyHz, 1071, 3);
        EXPECT_NEAR(heard[0].startSeconds, 0.3, 0.01);
        EXPECT_EQ(heard[1].kind, EventKind::PairCall);
        EXPECT_TRUE(heard[1].complete);
        EXPECT_EQ(heard[1].identity.button, 2);
        EXPECT_EQ(heard[1].identity.caption, "2 - 19");
        EXPECT_NEAR(heard[1].startSeconds, 0.3 + cutMs / 1000, 0.02);
    }
}

}  // namespace
}  // namespace talu::test
