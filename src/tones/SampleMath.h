// SPDX-License-Identifier: Apache-2.0
#pragma once

// The arithmetic of one tone sample, shared by every way of taking the sines
// so that they differ in the sine alone. Phases and amplitudes are formed in
// extended precision in a fixed order; a phase is rounded to double and the
// sine is taken of that stored value.

#include <cstdint>

namespace talu::tones {

inline constexpr long double kTwoPi = 6.28318530717958647703L;
inline constexpr long double kCompanionFactor = 20734.511513692635374L;  // 2 pi * 3300
inline constexpr long double kSingleAmplitude = 0.85L;
inline constexpr long double kDualAmplitude = 0.42L;

// What the phases of one block depend on, read once per block.
struct PhaseFactors {
    long double tone;  // frequency x two pi
    long double rate;  // samples per second
};

inline PhaseFactors phaseFactors(int32_t frequency, int32_t rate)
{
    return {frequency * kTwoPi, static_cast<long double>(rate)};
}

inline double tonePhase(const PhaseFactors& f, int32_t n)
{
    return static_cast<double>((f.tone * n) / f.rate);
}

inline double pilotPhase(const PhaseFactors& f, int32_t n)
{
    return static_cast<double>((n * kCompanionFactor) / f.rate);
}

inline double singleValue(long double sine)
{
    return static_cast<double>(kSingleAmplitude * sine);
}

inline double dualValue(long double toneSine, long double pilotSine)
{
    const long double a = kDualAmplitude * toneSine;
    return static_cast<double>(kDualAmplitude * pilotSine + a);
}

}  // namespace talu::tones
