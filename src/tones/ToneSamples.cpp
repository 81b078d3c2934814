// SPDX-License-Identifier: Apache-2.0
#include "tones/ToneSamples.h"

#include "tones/Audio.h"
#include "tones/SampleMath.h"
#include "tones/SineLanes.h"

namespace talu::tones {

const char* sinePathName(SinePath path)
{
    switch (path) {
    case SinePath::TwoLanes: return "two lanes";
    case SinePath::FourLanes: return "four lanes";
    }
    // Reached only by a value cast from outside the enumeration.
    return "?";
}

bool sinePathAvailable(SinePath path)
{
    return path != SinePath::FourLanes || fourSineLanesAvailable();
}

SinePath fastestSinePath()
{
    // Fills ask for the path once per block; the static keeps the processor query to the first
    // call.
    static const SinePath path = fourSineLanesAvailable() ? SinePath::FourLanes : SinePath::TwoLanes;
    return path;
}

LastPhases writeToneSamples(char* memory, const ToneInputs& in, bool dual, SinePath path)
{
    const PhaseFactors f = phaseFactors(in.frequency, in.rate);
    switch (path) {
    case SinePath::TwoLanes: writeTwoLanes(memory, f, in.counter, dual); break;
    case SinePath::FourLanes: writeFourLanes(memory, f, in.counter, dual); break;
    }
    // The lane writers return no phases, so the last sample's are computed again here: with
    // counter 1103, the second block ends at sample 1103 + 1103 - 1 = 2205.
    const int32_t last = in.counter + calls::kBlockSamples - 1;
    return {tonePhase(f, last), dual ? pilotPhase(f, last) : 0.0};
}

}  // namespace talu::tones
