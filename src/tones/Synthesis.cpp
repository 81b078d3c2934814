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

// What a fill reads once: nothing changes these while a block is filled,
// and keeping them in locals spares a reload after every sample store.
struct FillInputs {
    long double toneFactor;  // CurrentFrequency x two pi
    long double rate;
    int32_t counter;
    char* memory;
};

FillInputs fillInputs(int32_t block)
{
    return {CurrentFrequency * kTwoPi, static_cast<long double>(SampleRate), SampleCounter,
            ToneBlocks[size_t(block)].lpData};
}

template <typename Sine>
void fillSingle(int32_t block, Sine sine)
{
    const FillInputs in = fillInputs(block);
    double phase = TonePhase;
    for (int32_t i = 0; i < kBlockSamples; ++i) {
        const int32_t n = in.counter + i;
        phase = static_cast<double>((in.toneFactor * n) / in.rate);
        const double v = static_cast<double>(kSingleAmplitude * sine(phase));
        PutSample(in.memory, i, v);
    }
    TonePhase = phase;
}

template <typename Sine>
void fillDual(int32_t block, Sine sine)
{
    const FillInputs in = fillInputs(block);
    double phase = TonePhase, pilot = PilotPhase;
    for (int32_t i = 0; i < kBlockSamples; ++i) {
        const int32_t n = in.counter + i;
        phase = static_cast<double>((in.toneFactor * n) / in.rate);
        pilot = static_cast<double>((n * kCompanionFactor) / in.rate);
        const long double a = kDualAmplitude * sine(phase);
        const double v = static_cast<double>(kDualAmplitude * sine(pilot) + a);
        PutSample(in.memory, i, v);
    }
    TonePhase = phase;
    PilotPhase = pilot;
}

}  // namespace

void FillToneBlock(int32_t block) { fillSingle(block, DoubleSine{}); }
void FillDualToneBlock(int32_t block) { fillDual(block, DoubleSine{}); }
void FillToneBlockExtended(int32_t block) { fillSingle(block, ExtendedSine{}); }
void FillDualToneBlockExtended(int32_t block) { fillDual(block, ExtendedSine{}); }

}  // namespace talu::tones
