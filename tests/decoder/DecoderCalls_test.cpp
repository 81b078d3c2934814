// SPDX-License-Identifier: Apache-2.0
#include "decoder/CallCatalog.h"
#include "decoder/Decoder.h"
#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace talu::tones;
using talu::decoder::Event;
using talu::decoder::EventKind;
using talu::decoder::kindName;

namespace talu::test {
namespace {

// What a clean call must be named: kind, the identity text's parts and the
// tones heard (Hz, ms).
struct CallRow {
    const char* name;
    int32_t mode;
    std::function<void()> play;
    EventKind kind;
    std::function<bool(const Event&)> identity;
    std::vector<std::pair<double, double>> tones;
    bool pilotMix = false;
};

bool pair(const Event& e, const char* mode, int32_t button, const char* caption)
{
    return e.identity.modes == std::vector<std::string>{mode} && e.identity.button == button
           && e.identity.caption == caption;
}

constexpr double kBlockMs = 1103.0 / 22.05;

const std::vector<CallRow>& callRows()
{
    // clang-format off
    static const std::vector<CallRow> rows = {
        {"TALU button 5", 0, [] { PlayPairCall(5); }, EventKind::PairCall,
         [](const Event& e) { return pair(e, "TALU", 5, "7 - 15"); }, {{1207, 15 * kBlockMs}, {1479, 15 * kBlockMs}}},
        // The same tone pair, a third as long: length alone tells the modes apart.
        {"SR34sip1 button 5", 1, [] { PlayPairCall(5); }, EventKind::PairCall,
         [](const Event& e) { return pair(e, "SR34sip1", 5, "6 - 14"); }, {{1207, 5 * kBlockMs}, {1479, 5 * kBlockMs}}},
        {"SR34sip2 button 14", 2, [] { PlayPairCall(14); }, EventKind::PairCall,
         [](const Event& e) { return pair(e, "SR34sip2", 14, "17 - 12"); }, {{1581, 5 * kBlockMs}, {1411, 5 * kBlockMs}}},
        // 1215/1470 Hz against button 5's 1207/1479 Hz.
        {"grid 9 - 6", 3, [] { PlayDtivCall(9, 6); }, EventKind::GridCall,
         [](const Event& e) { return e.identity.column == 9 && e.identity.row == 6 && e.identity.caption == "9 - 6"; },
         {{1215, 15 * kBlockMs}, {1470, 33 * kBlockMs}}},
        {"circular 2/7", 3, [] { PlayCircular(7); }, EventKind::CircularCall,
         [](const Event& e) { return e.identity.circular == "2/7"; },
         {{430, 31 * kBlockMs}, {316, 32 * kBlockMs}, {430, 32 * kBlockMs}, {585, 32 * kBlockMs}, {795, 32 * kBlockMs},
          {1080, 32 * kBlockMs}, {1470, 32 * kBlockMs}, {2000, 32 * kBlockMs}, {890, 2 * kBlockMs}}},
        {"circular 2/11", 3, [] { PlayCircular(11); }, EventKind::CircularCall,
         [](const Event& e) { return e.identity.circular == "2/11"; },
         {{430, 31 * kBlockMs}, {316, 32 * kBlockMs}, {430, 32 * kBlockMs}, {585, 32 * kBlockMs}, {795, 32 * kBlockMs},
          {1080, 32 * kBlockMs}, {1470, 32 * kBlockMs}, {2000, 32 * kBlockMs}, {890, 32 * kBlockMs},
          {1215, 32 * kBlockMs}, {1360, 32 * kBlockMs}, {1620, 34 * kBlockMs}}},
        {"role DSP with 3300 Hz", 0, [] { PlayRoleTone(1); }, EventKind::RoleTone,
         [](const Event& e) { return e.identity.role == "DSP"; }, {{1400, 400 * kBlockMs}}, true},
        {"role REM alone", 1, [] { PlayRoleTone(4); }, EventKind::RoleTone,
         [](const Event& e) { return e.identity.role == "REM"; }, {{2100, 400 * kBlockMs}}, false},
        {"clearing, mode TALU", 0, [] { PlayClearTone(); }, EventKind::ClearingTone,
         [](const Event& e) { return e.identity.variant == "TALU"; }, {{1139, 31 * kBlockMs}}, true},
        {"clearing, other modes", 2, [] { PlayClearTone(); }, EventKind::ClearingTone,
         [](const Event& e) { return e.identity.variant == "other"; }, {{1071, 5 * kBlockMs}, {1207, 5 * kBlockMs}}},
        {"key down", 1, [] { PlayPttKeyDown(); }, EventKind::KeyDown, [](const Event&) { return true; },
         {{2227, 2 * kBlockMs}, {2295, 2 * kBlockMs}}},
        {"key up", 2, [] { PlayPttKeyUp(); }, EventKind::KeyUp, [](const Event&) { return true; },
         {{2295, 2 * kBlockMs}, {2227, 2 * kBlockMs}}},
    };
    // clang-format on
    return rows;
}

class DecoderCallsTest : public ConsoleLineTest {};

TEST_F(DecoderCallsTest, EveryFamilyIsNamedWithItsTonesLevelAndTime)
{
    for (const CallRow& row : callRows()) {
        SCOPED_TRACE(row.name);
        card->clearRecordings();
        pause(0.5);
        play(row.mode, row.play);
        pause(0.5);
        const std::vector<Event> events = decode(line());
        ASSERT_EQ(events.size(), 1u) << describe(events);
        const Event& e = events[0];
        EXPECT_EQ(e.kind, row.kind) << kindName(e.kind);
        EXPECT_TRUE(row.identity(e));
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(e.pilotMix, row.pilotMix);
        EXPECT_NEAR(e.startSeconds, 0.5, 0.005);
        ASSERT_EQ(e.tones.size(), row.tones.size());
        double total = 0;
        for (size_t i = 0; i < row.tones.size(); ++i) {
            EXPECT_NEAR(e.tones[i].frequencyHz, row.tones[i].first, 0.15) << "tone " << i;
            EXPECT_NEAR(e.tones[i].lengthMs, row.tones[i].second, 12.0) << "tone " << i;
            total += row.tones[i].second;
        }
        EXPECT_NEAR(e.lengthMs, total, 12.0);
        // 0.85 of full scale alone, or 0.42 + 0.42 with the companion.
        EXPECT_NEAR(e.levelDbfs, row.pilotMix ? -7.5 : -4.4, 0.3);
        EXPECT_GT(e.snrDb, 25.0);
    }
}

// Every enabled call button of every mode and every grid button, one after
// another with short pauses, each named by its own button.
TEST_F(DecoderCallsTest, EveryButtonOfEveryModeIsNamedRight)
{
    std::vector<std::string> expected;
    const char* const* captions[] = {calls::Mode0Captions.data(), calls::Mode1Captions.data(),
                                     calls::Mode2Captions.data()};
    const char* modes[] = {"TALU", "SR34sip1", "SR34sip2"};
    for (int32_t m = 0; m < 3; ++m) {
        for (int32_t n = 1; n <= 30; ++n) {
            if (std::string(captions[m][n]) == " - ") continue;
            play(m, [n] { PlayPairCall(n); });
            pause(0.2);
            expected.push_back(std::string(modes[m]) + " " + std::to_string(n) + " " + captions[m][n]);
        }
    }
    for (int32_t a = 1; a <= 11; ++a) {
        for (int32_t b = 1; b <= 11; ++b) {
            if (a == b) continue;
            play(3, [a, b] { PlayDtivCall(a, b); });
            pause(0.2);
            expected.push_back("DTIV " + std::to_string(a) + " - " + std::to_string(b));
        }
    }
    std::vector<std::string> heard;
    for (const Event& e : decode(line())) {
        if (e.kind == EventKind::PairCall && e.identity.modes.size() == 1)
            heard.push_back(e.identity.modes[0] + " " + std::to_string(e.identity.button) + " " + e.identity.caption);
        else if (e.kind == EventKind::GridCall)
            heard.push_back("DTIV " + e.identity.caption);
        else
            heard.push_back(std::string("unexpected ") + kindName(e.kind));
    }
    EXPECT_EQ(heard, expected);
}

// A newer sequence cuts the sounding one off at once: the first is reported
// cut, with the tones heard of it, and the second whole.
TEST_F(DecoderCallsTest, CallCutOffByAnotherIsReportedCutWithWhatWasHeard)
{
    pause(0.3);
    playFor(
        0, [] { PlayPairCall(5); }, 1.0);  // 750 ms of 1207 Hz, 250 of 1479 Hz
    play(0, [] { PlayPairCall(17); });
    pause(0.3);
    const std::vector<Event> events = decode(line());
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[0].kind, EventKind::PairCall);
    EXPECT_FALSE(events[0].complete);
    EXPECT_EQ(events[0].identity.button, 5);
    ASSERT_EQ(events[0].tones.size(), 2u);
    EXPECT_NEAR(events[0].tones[0].frequencyHz, 1207, 0.2);
    EXPECT_NEAR(events[0].tones[1].frequencyHz, 1479, 0.5);
    EXPECT_NEAR(events[0].tones[1].lengthMs, 1000 - 15 * kBlockMs, 15);
    EXPECT_NEAR(events[0].lengthMs, 1000, 15);
    EXPECT_TRUE(events[1].complete);
    EXPECT_EQ(events[1].identity.button, 17);
    EXPECT_NEAR(events[1].startSeconds, 1.3, 0.01);
}

// Calls right after one another, with no pause: also where the first ends on
// the tone the next begins with (button 1 ends on 1241 Hz, button 8 starts there).
TEST_F(DecoderCallsTest, CallsBackToBackWithoutAGapAreEachNamed)
{
    const std::vector<std::pair<int32_t, int32_t>> cases = {{5, 22}, {1, 8}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
        card->clearRecordings();
        pause(0.3);
        play(0, [button = first] { PlayPairCall(button); });
        play(0, [button = second] { PlayPairCall(button); });
        pause(0.3);
        const std::vector<Event> events = decode(line());
        ASSERT_EQ(events.size(), 2u) << describe(events);
        EXPECT_EQ(events[0].identity.button, first);
        EXPECT_EQ(events[1].identity.button, second);
        EXPECT_TRUE(events[0].complete && events[1].complete);
        EXPECT_NEAR(events[1].startSeconds, 0.3 + 30 * kBlockMs / 1000, 0.01);
    }
}

// A role tone cut off by a call is a cut role tone; the call after it whole.
TEST_F(DecoderCallsTest, RoleToneCutByACall)
{
    pause(0.3);
    playFor(
        1, [] { PlayRoleTone(3); }, 2.0);
    play(1, [] { PlayPairCall(12); });
    pause(0.3);
    const std::vector<Event> events = decode(line());
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[0].kind, EventKind::RoleTone);
    EXPECT_EQ(events[0].identity.role, "LOK");
    EXPECT_FALSE(events[0].complete);
    EXPECT_NEAR(events[0].lengthMs, 2000, 15);
    EXPECT_EQ(events[1].kind, EventKind::PairCall);
    EXPECT_EQ(events[1].identity.modes, std::vector<std::string>{"SR34sip1"});
    EXPECT_EQ(events[1].identity.button, 12);
}

// A voice on the line beside a tone: its harmonics, steady for a few
// frames, now and then louder than the tone, or right next to it.
void addVoice(Signal& s, const std::vector<std::pair<double, double>>& harmonics, double from, double to)
{
    constexpr double kOn = 0.3, kPeriod = 0.8;
    for (double at = from; at + kOn < to; at += kPeriod)
        for (const auto& [hz, amplitude] : harmonics)
            for (size_t n = size_t(at * 22050); n < size_t((at + kOn) * 22050) && n < s.size(); ++n)
                s[n] += float(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / 22050));
}

// A tone that holds under speech is one tone: a louder harmonic elsewhere
// does not take it over, and one right next to it that pulls its peak away
// for a frame or two does not cut it in pieces.
TEST_F(DecoderCallsTest, CallUnderAVoiceIsHeardWhole)
{
    struct Row {
        const char* name;
        int32_t mode;
        std::function<void()> play;
        std::vector<std::pair<double, double>> voice;  // Hz, amplitude
        std::function<bool(const Event&)> identity;
        double lengthMs;
    };
    const std::vector<Row> rows = {
        // The 1400 Hz of DSP holds 0.42 of full scale beside the 3300 Hz.
        {"role DSP with 3300 Hz, a louder voice below it",
         0,
         [] { PlayRoleTone(1); },
         {{300, 0.25}, {450, 0.6}, {600, 0.3}},
         [](const Event& e) { return e.identity.role == "DSP" && e.pilotMix; },
         400 * kBlockMs},
        // 316 Hz with a harmonic at 345 Hz in the same spectrum bin.
        {"grid 8 - 1, a voice next to its 316 Hz",
         3,
         [] { PlayDtivCall(8, 1); },
         {{115, 0.2}, {230, 0.3}, {345, 0.5}},
         [](const Event& e) { return e.kind == EventKind::GridCall && e.identity.caption == "8 - 1"; },
         48 * kBlockMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        card->clearRecordings();
        pause(0.5);
        play(row.mode, row.play);
        pause(0.5);
        Signal s = line();
        addVoice(s, row.voice, 0.7, 0.5 + row.lengthMs / 1000);
        const std::vector<Event> events = decode(s);
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_TRUE(row.identity(events[0])) << describe(events);
        EXPECT_TRUE(events[0].complete);
        EXPECT_NEAR(events[0].lengthMs, row.lengthMs, 30);
    }
}

// How much of the line had been taken when each event came out, s: the
// line is fed 10 ms at a time, as a live capture delivers it.
std::vector<std::pair<Event, double>> decodeInStep(const Signal& s)
{
    std::vector<std::pair<Event, double>> out;
    talu::decoder::Decoder d(22050, [&](const Event& e) { out.emplace_back(e, 0.0); });
    for (size_t at = 0; at < s.size(); at += 220) {
        const size_t before = out.size();
        d.push(s.data() + at, std::min<size_t>(220, s.size() - at));
        for (size_t i = before; i < out.size(); ++i) out[i].second = d.seconds();
    }
    d.finish();
    return out;
}

// A clear call in noise is named as promptly as on a clean line: noise that
// peaks now and then at its last tone's frequency after it ended does not
// keep it open. The decoder's own share of the 100 ms an event may take,
// counted from where the call really ended; a call that ends on a long
// clear tone is named once that tone is plainly gone, without waiting out
// the allowance for a tone that noise hides for a moment.
TEST_F(DecoderCallsTest, CallInNoiseIsNamedPromptlyAfterItsEnd)
{
    struct Row {
        const char* name;
        int32_t mode;
        std::function<void()> play;
        EventKind kind;
        double maxDecision;  // s
    };
    const std::vector<Row> rows = {
        {"circular 2/7", 3, [] { PlayCircular(7); }, EventKind::CircularCall, 0.085},
        {"role DSP with 3300 Hz", 0, [] { PlayRoleTone(1); }, EventKind::RoleTone, 0.085},
        {"TALU button 5", 0, [] { PlayPairCall(5); }, EventKind::PairCall, 0.06},
        // Last tones 1207 and 1479 Hz, a few hertz from DTIV tones.
        {"TALU button 9", 0, [] { PlayPairCall(9); }, EventKind::PairCall, 0.06},
        {"TALU button 10", 0, [] { PlayPairCall(10); }, EventKind::PairCall, 0.06},
    };
    for (const Row& row : rows) {
        card->clearRecordings();
        pause(0.5);
        play(row.mode, row.play);
        pause(1.0);
        const Signal clean = line();
        const double callEnd = double(clean.size()) / 22050 - 1.0;
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            const auto events = decodeInStep(withNoise(clean, 10.0, seed));
            ASSERT_EQ(events.size(), 1u);
            const Event& e = events[0].first;
            EXPECT_EQ(e.kind, row.kind);
            EXPECT_NEAR(e.startSeconds + e.lengthMs / 1000, callEnd, 0.02);
            EXPECT_LE(events[0].second - callEnd, row.maxDecision);
        }
    }
}

}  // namespace
}  // namespace talu::test
