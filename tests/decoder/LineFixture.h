// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the decoder tests hear: the console's own sequences played through
// the virtual sound card into its line, plus plain synthetic signals where
// the console has no sequence (the pilot alone, tones off their table
// values, other sample rates).

#include "calls/CallTables.h"
#include "decoder/Decoder.h"
#include "decoder/Event.h"
#include "support/ToneFixture.h"
#include "tones/Sequences.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace talu::test {

using Signal = std::vector<float>;

inline std::vector<decoder::Event> decode(const Signal& signal, double rate = 22050)
{
    std::vector<decoder::Event> events;
    decoder::Decoder d(rate, [&](const decoder::Event& e) { events.push_back(e); });
    // In uneven pieces, as capture and file reads deliver them.
    for (size_t at = 0; at < signal.size();) {
        const size_t n = std::min(signal.size() - at, size_t(997 + at % 3001));
        d.push(signal.data() + at, n);
        at += n;
    }
    d.finish();
    return events;
}

inline std::string describe(const std::vector<decoder::Event>& events)
{
    std::string out;
    for (const decoder::Event& e : events) {
        out += std::string(decoder::kindName(e.kind)) + (e.complete ? "" : " cut");
        if (e.identity.button) out += " button " + std::to_string(e.identity.button);
        if (e.identity.column) out += " " + e.identity.caption;
        for (const auto& t : e.tones) out += " " + std::to_string(t.frequencyHz);
        out += "; ";
    }
    return out;
}

inline Signal silence(double seconds, double rate = 22050)
{
    return Signal(size_t(seconds * rate), 0.0f);
}

inline Signal sine(double hz, double seconds, double amplitude = 0.85, double rate = 22050)
{
    Signal s(size_t(std::lround(seconds * rate)));
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / rate));
    return s;
}

inline void append(Signal& a, const Signal& b)
{
    a.insert(a.end(), b.begin(), b.end());
}

inline Signal whiteNoise(double seconds, double rms, uint32_t seed = 3, double rate = 22050)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, rms);
    Signal s(size_t(seconds * rate));
    for (float& v : s) v = float(std::clamp(noise(rng), -1.0, 1.0));
    return s;
}

// Adds white noise of the given per-sample signal-to-noise ratio, measured
// against the signal's mean power where it is not silent.
inline Signal withNoise(Signal s, double snrDb, uint32_t seed = 5)
{
    double power = 0;
    size_t count = 0;
    for (float v : s)
        if (v != 0.0f) power += double(v) * v, ++count;
    power /= double(std::max<size_t>(1, count));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, std::sqrt(power / std::pow(10.0, snrDb / 10.0)));
    for (float& v : s) v = float(std::clamp(v + noise(rng), -1.0, 1.0));
    return s;
}

// The console's tone output on a virtual card; sequences are played through
// it and the card's line is the recording.
class ConsoleLineTest : public ToneOutputFixture {
protected:
    void TearDown() override
    {
        tones::SetModeRow(calls::FindModeRow(0));
        ToneOutputFixture::TearDown();
    }

    // Plays a sequence in a mode to its end.
    void play(int32_t mode, const std::function<void()>& sequence)
    {
        tones::SetModeRow(calls::FindModeRow(mode));
        sequence();
        card->stepUntilIdle(uint64_t(30 * 22050));
    }
    // Starts a sequence and lets it sound for `seconds` only.
    void playFor(int32_t mode, const std::function<void()>& sequence, double seconds)
    {
        tones::SetModeRow(calls::FindModeRow(mode));
        sequence();
        card->step(uint64_t(seconds * 22050));
    }
    void pause(double seconds) { card->step(uint64_t(seconds * 22050)); }

    Signal line() const
    {
        Signal s;
        for (int16_t v : card->line()) s.push_back(float(v) / 32768.0f);
        return s;
    }
};

}  // namespace talu::test
