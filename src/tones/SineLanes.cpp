// SPDX-License-Identifier: Apache-2.0
#include "tones/SineLanes.h"

#include "tones/Audio.h"

#include <immintrin.h>

#include <algorithm>

// glibc's vector sines (x86-64 vector function ABI): 'b' takes SSE registers,
// 'd' AVX2 registers. Each lane is the sine of its own argument.
extern "C" __m128d _ZGVbN2v_sin(__m128d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_sin(__m256d);

namespace talu::tones {

namespace {

// Stores the lanes that lie inside the block; the last group of a block
// computes lanes past its end and drops them.
template <size_t Lanes>
inline void putLanes(char* memory, int32_t i, const double (&tone)[Lanes], const double* pilot)
{
    const int32_t count = std::min<int32_t>(int32_t(Lanes), calls::kBlockSamples - i);
    for (int32_t l = 0; l < count; ++l)
        PutSample(memory, i + l, pilot ? dualValue(tone[l], pilot[l]) : singleValue(tone[l]));
}

}  // namespace

bool fourSineLanesAvailable()
{
    return __builtin_cpu_supports("avx2");
}

void writeTwoLanes(char* memory, const PhaseFactors& f, int32_t counter, bool dual)
{
    for (int32_t i = 0; i < calls::kBlockSamples; i += 2) {
        const int32_t n = counter + i;
        double tone[2], pilot[2];
        _mm_storeu_pd(tone, _ZGVbN2v_sin(_mm_set_pd(tonePhase(f, n + 1), tonePhase(f, n))));
        if (dual) _mm_storeu_pd(pilot, _ZGVbN2v_sin(_mm_set_pd(pilotPhase(f, n + 1), pilotPhase(f, n))));
        putLanes<2>(memory, i, tone, dual ? pilot : nullptr);
    }
}

__attribute__((target("avx2"))) void writeFourLanes(char* memory, const PhaseFactors& f, int32_t counter, bool dual)
{
    for (int32_t i = 0; i < calls::kBlockSamples; i += 4) {
        const int32_t n = counter + i;
        double tone[4], pilot[4];
        _mm256_storeu_pd(tone, _ZGVdN4v_sin(_mm256_set_pd(tonePhase(f, n + 3), tonePhase(f, n + 2), tonePhase(f, n + 1),
                                                          tonePhase(f, n))));
        if (dual)
            _mm256_storeu_pd(pilot, _ZGVdN4v_sin(_mm256_set_pd(pilotPhase(f, n + 3), pilotPhase(f, n + 2),
                                                               pilotPhase(f, n + 1), pilotPhase(f, n))));
        putLanes<4>(memory, i, tone, dual ? pilot : nullptr);
    }
}

}  // namespace talu::tones
