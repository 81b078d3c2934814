#include "tones/Synthesis.h"

#include "tones/Audio.h"

#include <cmath>

namespace talu::tones {

int32_t CurrentFrequency = 0;
int32_t SampleCounter = 0;
double TonePhase = 0;
double PilotPhase = 0;

namespace {

constexpr long double kTwoPi = 6.28318530717958647703L;
constexpr long double kCompanionFactor = 20734.511513692635374L;  // 2 pi * 3300
constexpr long double kSingleAmplitude = 0.85L;
constexpr long double kDualAmplitude = 0.42L;

// The phase is rounded to double and the sine taken of that stored value.
// Measured over every frequency and position the console uses, the double
// sine of it gives the same samples as the extended one, at a fraction of
// the cost.
struct DoubleSine {
    long double operator()(double phase) const { return std::sin(phase); }
};
struct ExtendedSine {
    long double operator()(double phase) const { return std::sin(static_cast<long double>(phase)); }
};

double tonePhase(int32_t n)
{
    return static_cast<double>(((CurrentFrequency * kTwoPi) * n) / SampleRate);
}

template <typename Sine>
void fillSingle(int32_t block, Sine sine)
{
    char* memory = ToneBlocks[size_t(block)].lpData;
    for (int32_t i = 0; i < kBlockSamples; ++i) {
        const int32_t n = SampleCounter + i;
        TonePhase = tonePhase(n);
        const double v = static_cast<double>(kSingleAmplitude * sine(TonePhase));
        PutSample(memory, i, v);
    }
}

template <typename Sine>
void fillDual(int32_t block, Sine sine)
{
    char* memory = ToneBlocks[size_t(block)].lpData;
    for (int32_t i = 0; i < kBlockSamples; ++i) {
        const int32_t n = SampleCounter + i;
        TonePhase = tonePhase(n);
        PilotPhase = static_cast<double>((n * kCompanionFactor) / SampleRate);
        const long double a = kDualAmplitude * sine(TonePhase);
        const double v = static_cast<double>(kDualAmplitude * sine(PilotPhase) + a);
        PutSample(memory, i, v);
    }
}

}  // namespace

void FillToneBlock(int32_t block) { fillSingle(block, DoubleSine{}); }
void FillDualToneBlock(int32_t block) { fillDual(block, DoubleSine{}); }
void FillToneBlockExtended(int32_t block) { fillSingle(block, ExtendedSine{}); }
void FillDualToneBlockExtended(int32_t block) { fillDual(block, ExtendedSine{}); }

}  // namespace talu::tones
