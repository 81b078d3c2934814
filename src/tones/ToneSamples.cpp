// SPDX-License-Identifier: Apache-2.0
#include "tones/ToneSamples.h"

#include "tones/Audio.h"
#include "tones/SampleMath.h"
#include "tones/SineLanes.h"

#include <cmath>

namespace talu::tones {

namespace {

struct DoubleSine {
    long double operator()(double phase) const { return std::sin(phase); }
};
struct ExtendedSine {
    long double operator()(double phase) const { return std::sin(static_cast<long double>(phase)); }
};

// One sample at a time: the reference the vector paths are checked against.
template <typename Sine>
void writeScalar(char* memory, const PhaseFactors& f, int32_t counter, bool dual, Sine sine)
{
    for (int32_t i = 0; i < calls::kBlockSamples; ++i) {
        const int32_t n = counter + i;
        if (!dual) {
            PutSample(memory, i, singleValue(sine(tonePhase(f, n))));
            continue;
        }
        // Both phases before either sine: the two divisions overlap.
        const double tone = tonePhase(f, n), pilot = pilotPhase(f, n);
        PutSample(memory, i, dualValue(sine(tone), sine(pilot)));
    }
}

}  // namespace

const char* sinePathName(SinePath path)
{
    switch (path) {
    case SinePath::Extended: return "extended";
    case SinePath::Scalar: return "scalar double";
    case SinePath::TwoLanes: return "two lanes";
    case SinePath::FourLanes: return "four lanes";
    }
    return "?";
}

bool sinePathAvailable(SinePath path)
{
    return path != SinePath::FourLanes || fourSineLanesAvailable();
}

SinePath fastestSinePath()
{
    static const SinePath path = fourSineLanesAvailable() ? SinePath::FourLanes : SinePath::TwoLanes;
    return path;
}

LastPhases writeToneSamples(char* memory, const ToneInputs& in, bool dual, SinePath path)
{
    const PhaseFactors f = phaseFactors(in.frequency, in.rate);
    switch (path) {
    case SinePath::Extended: writeScalar(memory, f, in.counter, dual, ExtendedSine{}); break;
    case SinePath::Scalar: writeScalar(memory, f, in.counter, dual, DoubleSine{}); break;
    case SinePath::TwoLanes: writeTwoLanes(memory, f, in.counter, dual); break;
    case SinePath::FourLanes: writeFourLanes(memory, f, in.counter, dual); break;
    }
    const int32_t last = in.counter + calls::kBlockSamples - 1;
    return {tonePhase(f, last), dual ? pilotPhase(f, last) : 0.0};
}

}  // namespace talu::tones
