// SPDX-License-Identifier: Apache-2.0
#include "tones/Synthesis.h"

#include "tones/Audio.h"
#include "tones/ToneSamples.h"

namespace talu::tones {

int32_t CurrentFrequency = 0;
int32_t SampleCounter = 0;
double TonePhase = 0;
double PilotPhase = 0;

namespace {

// Nothing changes the inputs while a block is filled, so they are read once.
void fill(int32_t block, bool dual, SinePath path)
{
    const ToneInputs in{CurrentFrequency, SampleCounter, SampleRate};
    const LastPhases last = writeToneSamples(ToneBlocks[size_t(block)].lpData, in, dual, path);
    TonePhase = last.tone;
    if (dual) PilotPhase = last.pilot;
}

}  // namespace

// The vector sine gives the extended precision sine's samples at every
// frequency and position the console plays (checked exhaustively by the
// tests).
// clang-format off
void FillToneBlock(int32_t block) { fill(block, false, fastestSinePath()); }
void FillDualToneBlock(int32_t block) { fill(block, true, fastestSinePath()); }
// clang-format on

}  // namespace talu::tones
