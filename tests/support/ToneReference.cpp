// SPDX-License-Identifier: Apache-2.0
#include "support/ToneReference.h"

#include "tones/Audio.h"
#include "tones/SampleMath.h"
#include "tones/Synthesis.h"

#include <cmath>

namespace talu::test {

using namespace tones;

namespace {

// The sine is rounded to double first and widened afterwards, so the long double result adds no
// precision. It only gives both functors one signature for writeScalar.
struct DoubleSine {
    long double operator()(double phase) const { return std::sin(phase); }
};
struct ExtendedSine {
    // The cast comes before the call because it picks the long double overload of std::sin.
    // Casting the result instead would give the same values as DoubleSine.
    long double operator()(double phase) const { return std::sin(static_cast<long double>(phase)); }
};

template <typename Sine>
void writeScalar(char* memory, const PhaseFactors& f, int32_t counter, bool dual, Sine sine)
{
    for (int32_t i = 0; i < calls::kBlockSamples; ++i) {
        // Each phase comes from the sample's own position and is not summed up from the one
        // before, so rounding does not build up along the block.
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

void fillExtended(int32_t block, bool dual)
{
    // The globals are read once, before the fill. SampleCounter is not advanced here.
    const ToneInputs in{CurrentFrequency, SampleCounter, SampleRate};
    const LastPhases last = writeReferenceSamples(ToneBlocks[size_t(block)].lpData, in, dual, ReferenceSine::Extended);
    TonePhase = last.tone;
    // A single tone leaves PilotPhase as it was, since last.pilot is then just a 0.0 filler.
    if (dual) PilotPhase = last.pilot;
}

}  // namespace

const char* referenceSineName(ReferenceSine sine)
{
    return sine == ReferenceSine::Extended ? "extended" : "scalar double";
}

LastPhases writeReferenceSamples(char* memory, const ToneInputs& in, bool dual, ReferenceSine sine)
{
    const PhaseFactors f = phaseFactors(in.frequency, in.rate);
    if (sine == ReferenceSine::Extended)
        writeScalar(memory, f, in.counter, dual, ExtendedSine{});
    else
        writeScalar(memory, f, in.counter, dual, DoubleSine{});
    // The position of the block's last sample, not of the next block's first: with counter 0 it is
    // kBlockSamples - 1.
    const int32_t last = in.counter + calls::kBlockSamples - 1;
    return {tonePhase(f, last), dual ? pilotPhase(f, last) : 0.0};
}

void FillToneBlockExtended(int32_t block)
{
    fillExtended(block, false);
}

void FillDualToneBlockExtended(int32_t block)
{
    fillExtended(block, true);
}

}  // namespace talu::test
