// SPDX-License-Identifier: Apache-2.0
#include "support/ToneAnalysis.h"

#include <cmath>
#include <numbers>
#include <sstream>

namespace talu::test {

namespace {

// Decides whether a stretch of samples holds the tone it should. nextSoundRun() finds where sound
// lies, blockTones() lists the tone due in each block, and toneMismatch() compares one stretch
// with one such tone, returning an empty string when they agree. It draws on toneShare() for how
// much of the energy sits at a frequency and, for single tones, on zeroCrossingFrequency() for the
// exact pitch.
constexpr double kSingleShare = 0.9;
// Two equally loud tones hold about half the energy each. The lower limit per part allows some
// imbalance, while the sum must still reach kSingleShare: 0.42 and 0.50 pass, 0.41 and 0.45 do
// not.
constexpr double kDualPartShare = 0.4;
constexpr double kFrequencyToleranceHz = 2.0;

double energy(std::span<const int16_t> samples)
{
    double sum = 0.0;
    for (const int16_t s : samples) sum += double(s) * s;
    return sum;
}

}  // namespace

double toneShare(std::span<const int16_t> samples, double frequency, double rate)
{
    const double total = energy(samples);
    // Silence has no energy to take a share of; returning here avoids a division by zero.
    if (samples.empty() || total == 0.0) return 0.0;
    // This is the Goertzel recurrence: it gives the power at a single frequency from two running
    // values, without a full transform.
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const int16_t x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;  // |X(f)|²
    // A sine of amplitude A over N samples gives |X|² = (A·N/2)² and an
    // energy of A²·N/2: the ratio below is 1 for it.
    return 2.0 * power / (double(samples.size()) * total);
}

std::optional<double> zeroCrossingFrequency(std::span<const int16_t> samples, double rate)
{
    std::optional<double> first;
    double last = 0.0;
    size_t crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        // 0 counts as positive, so a sample that is exactly 0 makes one
        // crossing, not two.
        if ((a < 0.0) == (b < 0.0)) continue;
        // The crossing is placed between the two samples by a straight line: a = -300 and b = 100
        // give 0.75 of the way from a to b. The signs differ here, so a - b is not 0.
        const double at = double(i - 1) + a / (a - b);
        if (!first) first = at;
        last = at;
        ++crossings;
    }
    // Three crossings span one full period, the least that is measured. The count is tested first,
    // so `first` holds a value when it is read.
    if (crossings < 3 || last <= *first) return std::nullopt;
    // n crossings enclose n - 1 half periods: 11 crossings over 100 samples at 22050 Hz are 5
    // periods, or 1102.5 Hz.
    const double halfPeriods = double(crossings - 1);
    return rate * halfPeriods / (2.0 * (last - *first));
}

std::optional<SoundRun> nextSoundRun(std::span<const int16_t> samples, size_t from, size_t minSilence)
{
    size_t i = from;
    while (i < samples.size() && samples[i] == 0) ++i;
    if (i >= samples.size()) return std::nullopt;
    // `end` is one past the last non-zero sample, and `closed` stays false if the samples run out
    // before enough silence follows. With minSilence 4, the samples 5 0 0 7 0 0 0 0 give a closed
    // run from 0 to 4: the two zeros inside belong to the sound.
    SoundRun run{i, i + 1, false};
    size_t zeros = 0;
    for (++i; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            run.end = i + 1;
            zeros = 0;
        } else if (++zeros >= minSilence) {
            run.closed = true;
            break;
        }
    }
    return run;
}

std::vector<BlockTone> blockTones(std::span<const ToneSegment> segments)
{
    std::vector<BlockTone> out;
    // Repeats each tone once per block, so the index in the result is the block's number: segments
    // of 2 and 3 blocks give 5 entries.
    for (const auto& segment : segments) out.insert(out.end(), segment.blocks, segment.tone);
    return out;
}

std::string toneMismatch(std::span<const int16_t> samples, BlockTone expected, double rate)
{
    std::ostringstream why;
    const double share = toneShare(samples, expected.frequency, rate);
    // A companion of 0 marks a single tone. Its pitch is measured as well, since over a short
    // stretch a tone a few Hz off still has a high share.
    if (expected.companion == 0) {
        const auto measured = zeroCrossingFrequency(samples, rate);
        if (share >= kSingleShare && measured && std::abs(*measured - expected.frequency) <= kFrequencyToleranceHz)
            return {};
        why << "expected " << expected.frequency << " Hz, found ";
        if (measured)
            why << *measured << " Hz";
        else
            why << "no tone";
        why << " with " << share << " of the energy at " << expected.frequency << " Hz";
        return why.str();
    }
    const double companionShare = toneShare(samples, expected.companion, rate);
    // Zero crossings of a mixture give neither of its frequencies, so two tones are judged by
    // their shares alone.
    if (share >= kDualPartShare && companionShare >= kDualPartShare && share + companionShare >= kSingleShare)
        return {};
    why << "expected " << expected.frequency << " + " << expected.companion << " Hz, found shares " << share << " and "
        << companionShare;
    return why.str();
}

}  // namespace talu::test
