// SPDX-License-Identifier: Apache-2.0
#pragma once

// The calls of the decoder corpus, rendered by the console's own sequences
// on a virtual sound card, and what each one is (the truth the decoder's
// events are scored against).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace talu::bench {

inline constexpr int32_t kLineRate = 22050;

// One call as the decoder should name it. Times are samples of the 22050 Hz
// line, end one past the last sample that sounds.
struct TruthCall {
    std::string kind;           // the decoder's event kind
    std::string identity;       // e.g. "TALU 05", "9 - 2", "2/11", "DSP+3300", "TALU", "1000"
    std::vector<double> tones;  // call frequencies heard, in order (Hz)
    bool complete = true;
    int64_t start = 0;
    int64_t end = 0;
};

struct Line {
    std::vector<float> samples;  // full scale +-1
    std::vector<TruthCall> calls;
};

// What the corpus holds: every family once, and the short calls (pair and
// grid) `repeats` more times in a shuffled order.
struct CorpusPlan {
    int repeats = 0;
    double gapSeconds = 0.6;
    uint32_t seed = 1;
};

// Renders the corpus. Needs no sound server: a virtual sound card is
// installed for the time of the call.
Line renderCorpus(const CorpusPlan& plan);

// Every family twice in a row with no gap between (a call sent again at
// once): pair and grid calls, circular 2/7, role, clearing and key tones;
// the pairs `gapSeconds` apart.
Line renderTwinsCorpus(double gapSeconds);

// A short corpus with one call of each family, for the paced latency run.
Line renderLatencyCorpus(double gapSeconds);

}  // namespace talu::bench
