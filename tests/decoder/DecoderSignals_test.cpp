// SPDX-License-Identifier: Apache-2.0
#include "calls/ModeTable.h"
#include "decoder/Decoder.h"
#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using talu::decoder::Event;
using talu::decoder::EventKind;

namespace talu::test {
namespace {

constexpr double kBlock = 1103.0 / 22050.0;

// A two-tone schedule of plain sines, phase running on across the switch.
Signal twoTones(double f1, double s1, double f2, double s2, double rate = 22050, double amplitude = 0.85)
{
    Signal s = silence(0.4, rate);
    append(s, sine(f1, s1, amplitude, rate));
    append(s, sine(f2, s2, amplitude, rate));
    append(s, silence(0.4, rate));
    return s;
}

// Where button 05's tones begin and end on the line taluButton5() makes, s.
constexpr double kSecondTone = 0.4 + 15 * kBlock;
constexpr double kCallEnd = 0.4 + 30 * kBlock;

void silenceSpan(Signal& s, double from, double to)
{
    for (size_t n = size_t(from * 22050); n < size_t(to * 22050) && n < s.size(); ++n) s[n] = 0.0f;
}

void replaceSpan(Signal& s, double at, const Signal& with)
{
    const size_t start = size_t(at * 22050);
    for (size_t n = 0; n < with.size() && start + n < s.size(); ++n) s[start + n] = with[n];
}

class DecoderSignalsTest : public ConsoleLineTest {
protected:
    // Mode TALU, button 05 (1207 then 1479 Hz), as the console plays it.
    Signal taluButton5()
    {
        pause(0.4);
        play(0, [] { talu::tones::PlayPairCall(5); });
        pause(0.4);
        return line();
    }
};

// 1207/1215 Hz and 1470/1479 Hz lie 8-9 Hz apart: TALU button 05 sends
// 1207 then 1479 for 15 + 15 blocks, DTIV "9 - 6" 1215 then 1470 for 15 + 33.
// Each pair played on the other's schedule is neither call.
TEST_F(DecoderSignalsTest, TonesEightHertzApartNameDifferentCallsOrNone)
{
    struct Row {
        const char* name;
        Signal signal;
        EventKind kind;
        int32_t button;
    };
    const std::vector<Row> rows = {
        {"1207/1479 on the pair schedule", twoTones(1207, 15 * kBlock, 1479, 15 * kBlock), EventKind::PairCall, 5},
        {"1215/1470 on the grid schedule", twoTones(1215, 15 * kBlock, 1470, 33 * kBlock), EventKind::GridCall, 0},
        {"1215/1470 on the pair schedule", twoTones(1215, 15 * kBlock, 1470, 15 * kBlock), EventKind::Tone, 0},
        {"1207/1479 on the grid schedule", twoTones(1207, 15 * kBlock, 1479, 33 * kBlock), EventKind::Tone, 0},
        {"1207/1470 on the pair schedule", twoTones(1207, 15 * kBlock, 1470, 15 * kBlock), EventKind::Tone, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Event> events = decode(row.signal);
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_EQ(events[0].kind, row.kind) << describe(events);
        EXPECT_EQ(events[0].identity.button, row.button);
        if (row.kind == EventKind::GridCall) {
            EXPECT_EQ(events[0].identity.caption, "9 - 6");
        }
    }
}

TEST_F(DecoderSignalsTest, PlainTonesAreMeasuredToATenthOfAHertz)
{
    for (const double hz : {1207.0, 1215.0, 1470.0, 1479.0, 1000.0, 333.3, 2900.4}) {
        SCOPED_TRACE(hz);
        Signal s = silence(0.3);
        append(s, sine(hz, 1.0));
        append(s, silence(0.3));
        const std::vector<Event> events = decode(s);
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_EQ(events[0].kind, EventKind::Tone);
        ASSERT_EQ(events[0].tones.size(), 1u);
        EXPECT_NEAR(events[0].tones[0].frequencyHz, hz, 0.1);
        EXPECT_NEAR(events[0].lengthMs, 1000, 10);
    }
}

// A line or sound card off by a percent moves every tone of a call alike.
TEST_F(DecoderSignalsTest, CallAFewHertzOffItsTableValuesIsStillNamed)
{
    for (const double scale : {0.985, 0.995, 1.004, 1.01}) {
        SCOPED_TRACE(scale);
        const std::vector<Event> events = decode(twoTones(1207 * scale, 15 * kBlock, 1479 * scale, 15 * kBlock));
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_EQ(events[0].kind, EventKind::PairCall);
        EXPECT_EQ(events[0].identity.button, 5);
        EXPECT_NEAR(events[0].tones[0].frequencyHz, 1207 * scale, 0.2);
        EXPECT_NEAR(events[0].tones[1].frequencyHz, 1479 * scale, 0.2);
    }
    // One tone moved alone by 0.5 % no longer fits the call's common scale.
    const std::vector<Event> events = decode(twoTones(1207, 15 * kBlock, 1479 * 1.005, 15 * kBlock));
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].kind, EventKind::Tone);
}

// Test tones well under white noise are still reported: 1.2 s at amplitude
// 0.7, as a line is checked with.
TEST_F(DecoderSignalsTest, PlainTestToneUnderNoiseIsReported)
{
    for (const double hz : {1000.0, 1213.0, 1474.5, 2600.0}) {
        for (const double snr : {0.0, -6.0}) {
            SCOPED_TRACE(std::to_string(hz) + " Hz at " + std::to_string(snr) + " dB");
            Signal s = silence(0.5);
            append(s, sine(hz, 1.2, 0.7));
            append(s, silence(0.5));
            const std::vector<Event> events = decode(withNoise(s, snr, uint32_t(hz)));
            EXPECT_EQ(events.size(), 1u) << describe(events);
            if (events.size() != 1) continue;
            EXPECT_EQ(events[0].kind, EventKind::Tone);
            EXPECT_NEAR(events[0].tones[0].frequencyHz, hz, 1.0);
            EXPECT_NEAR(events[0].lengthMs, 1200, 120);
        }
    }
}

// A card that runs 1.5 % fast or slow moves both tones of a pair alike, so
// their ratio names the button: SR34sip2 button 18 (1581/1683 Hz) heard
// 1.5 % low lies nearer button 8's 1547/1649 Hz tone by tone.
TEST_F(DecoderSignalsTest, EveryPairCallOnAFastOrSlowCardKeepsItsName)
{
    const char* modes[] = {"TALU", "SR34sip1", "SR34sip2"};
    for (int32_t mode = 0; mode < 3; ++mode) {
        const size_t from = line().size();
        std::vector<int32_t> buttons;
        for (int32_t button = 1; button <= 30; ++button) {
            if (!calls::ButtonSends(calls::kCallModes[size_t(mode)], button)) continue;
            buttons.push_back(button);
            play(mode, [button] { talu::tones::PlayPairCall(button); });
            pause(0.6);
        }
        const Signal all = line();
        const Signal calls(all.begin() + std::ptrdiff_t(from), all.end());
        for (const double scale : {1.0, 0.985, 1.015}) {
            for (const bool noisy : {false, true}) {
                SCOPED_TRACE(std::string(modes[mode]) + " scale " + std::to_string(scale) + (noisy ? " noise" : ""));
                // Read at a rate off by the scale: every frequency moves by it.
                const std::vector<Event> events = decode(noisy ? withNoise(calls, 10.0) : calls, 22050 / scale);
                ASSERT_EQ(events.size(), buttons.size()) << describe(events);
                for (size_t k = 0; k < buttons.size(); ++k) {
                    const Event& e = events[k];
                    EXPECT_EQ(e.kind, EventKind::PairCall) << describe({e});
                    EXPECT_EQ(e.identity.button, buttons[k]) << describe({e});
                    EXPECT_TRUE(e.complete);
                }
            }
        }
    }
}

// What a line does to the console's own button 05: the call is still named.
TEST_F(DecoderSignalsTest, DamagedLineStillNamesTheCall)
{
    const Signal clean = taluButton5();
    struct Row {
        const char* name;
        std::function<Signal(Signal)> damage;
        double level;  // dBFS expected; NaN: noise decides it
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"clipped at a third of the peak", [](Signal s) {
             for (float& v : s) v = std::clamp(v * 3.0f, -1.0f, 1.0f);
             return s;
         }, -1.0},
        {"DC offset of an eighth of full scale", [](Signal s) {
             for (float& v : s) v += 0.12f;
             return s;
         }, -4.4},
        {"40 dB down", [](Signal s) {
             for (float& v : s) v *= 0.01f;
             return s;
         }, -44.4},
        {"white noise, SNR -6 dB", [](Signal s) { return withNoise(std::move(s), -6.0); }, std::nan("")},
        {"white noise, SNR +10 dB", [](Signal s) { return withNoise(std::move(s), 10.0); }, std::nan("")},
        // Noise at -6 dB hides the end of a tone and the start of the next
        // for several frames: the tones of one call then seem 170 ms apart.
        {"white noise, SNR -6 dB, 170 ms lost between the tones", [](Signal s) {
             silenceSpan(s, kSecondTone - 0.07, kSecondTone + 0.1);
             return withNoise(std::move(s), -6.0);
         }, std::nan("")},
        // A clear tone that drops out for a moment (a sound server losing
        // a buffer or two) is one tone still, however promptly the end of a
        // clear tone is taken.
        {"45 ms lost in the first tone", [](Signal s) {
             silenceSpan(s, 0.8, 0.845);
             return s;
         }, std::nan("")},
        {"white noise, SNR +10 dB, 45 ms lost in the second tone", [](Signal s) {
             silenceSpan(s, 1.6, 1.645);
             return withNoise(std::move(s), 10.0);
         }, std::nan("")},
        // A short burst at another frequency splits the weak second tone.
        {"white noise, SNR -6 dB, a 60 ms burst of 1440 Hz in the second tone", [](Signal s) {
             replaceSpan(s, 1.5, sine(1440, 0.06, 0.85));
             return withNoise(std::move(s), -6.0);
         }, std::nan("")},
        // Noise peaking now and then at the last tone's frequency after the
        // call, as strong as the tone, does not lengthen it.
        {"white noise, SNR -6 dB, stray peaks at 1479 Hz after the call", [](Signal s) {
             for (float& v : s) v *= 0.5f;
             append(s, silence(0.4));
             for (double at = kCallEnd + 0.09; at < kCallEnd + 0.5; at += 0.09) replaceSpan(s, at, sine(1479, 0.012, 0.85));
             return withNoise(std::move(s), -6.0);
         }, std::nan("")},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Event> events = decode(row.damage(clean));
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_EQ(events[0].kind, EventKind::PairCall);
        EXPECT_EQ(events[0].identity.button, 5);
        EXPECT_TRUE(events[0].complete);
        EXPECT_NEAR(events[0].lengthMs, 1500.7, 30);
        if (!std::isnan(row.level)) {
            EXPECT_NEAR(events[0].levelDbfs, row.level, 1.0);
        }
        EXPECT_NEAR(events[0].tones[0].frequencyHz, 1207, 0.5);
        EXPECT_NEAR(events[0].tones[1].frequencyHz, 1479, 0.5);
    }
}

TEST_F(DecoderSignalsTest, SilenceAndNoiseAloneGiveNoEvents)
{
    EXPECT_TRUE(decode(silence(10)).empty());
    EXPECT_TRUE(decode(Signal{}).empty());
    for (const double rms : {0.3, 0.01}) {
        const Signal noise = whiteNoise(30, rms, 9);
        EXPECT_TRUE(decode(noise).empty()) << describe(decode(noise));
    }
}

// The decoder works at the input's own rate.
TEST_F(DecoderSignalsTest, OtherSampleRatesNameTheSameCall)
{
    for (const double rate : {8000.0, 11025.0, 16000.0, 24000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<Event> events = decode(twoTones(1207, 15 * kBlock, 1479, 15 * kBlock, rate), rate);
        ASSERT_EQ(events.size(), 1u) << describe(events);
        EXPECT_EQ(events[0].identity.button, 5);
        EXPECT_NEAR(events[0].startSeconds, 0.4, 0.005);
        EXPECT_NEAR(events[0].tones[0].frequencyHz, 1207, 0.1);
        EXPECT_NEAR(events[0].lengthMs, 1500.7, 10);
    }
}

// The pilot alone (the generator's amplitude 20000) keyed for 2 s, then a
// short key press of 0.19 s.
TEST_F(DecoderSignalsTest, PilotIsReportedWithHowLongItWasKeyed)
{
    Signal s = silence(0.5);
    append(s, sine(3300, 2.0, 20000.0 / 32768.0));
    append(s, silence(1.0));
    append(s, sine(3300, 0.186, 20000.0 / 32768.0));
    append(s, silence(0.5));
    const std::vector<Event> events = decode(s);
    ASSERT_EQ(events.size(), 2u) << describe(events);
    for (const Event& e : events) {
        EXPECT_EQ(e.kind, EventKind::Pilot);
        EXPECT_NEAR(e.tones[0].frequencyHz, 3300, 0.2);
    }
    EXPECT_NEAR(events[0].startSeconds, 0.5, 0.005);
    EXPECT_NEAR(events[0].lengthMs, 2000, 10);
    EXPECT_NEAR(events[0].levelDbfs, -7.3, 0.3);
    EXPECT_NEAR(events[1].lengthMs, 186, 10);
}

// A pilot keyed under a call is reported beside it, not taken for a dual tone.
TEST_F(DecoderSignalsTest, PilotKeyedDuringACallIsItsOwnEvent)
{
    Signal call = twoTones(1207, 15 * kBlock, 1479, 15 * kBlock);
    append(call, silence(1.0));
    Signal pilot = silence(0.2);
    append(pilot, sine(3300, 2.5, 0.3));
    pilot.resize(call.size(), 0.0f);
    for (size_t i = 0; i < call.size(); ++i) call[i] = call[i] * 0.6f + pilot[i];
    const std::vector<Event> events = decode(call);
    ASSERT_EQ(events.size(), 2u) << describe(events);
    EXPECT_EQ(events[0].kind, EventKind::PairCall);
    EXPECT_EQ(events[1].kind, EventKind::Pilot);
    EXPECT_NEAR(events[1].lengthMs, 2500, 10);
}

}  // namespace
}  // namespace talu::test
