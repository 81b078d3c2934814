// SPDX-License-Identifier: Apache-2.0
#pragma once

// Scores the decoder's events against the calls that were sent.

#include "decoder/CorpusCalls.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace talu::bench {

struct Score {
    int calls = 0;
    int right = 0;            // named right (a cut call: reported cut, its first tone right)
    int wrong = 0;            // heard, but every event on it named something else
    int missed = 0;           // no event on it
    int extra = 0;            // further events on a call already named right
    int falseEvents = 0;      // events on no call at all
    double frequencyRms = 0;  // Hz, over the tones of the calls named right
    int frequencyCount = 0;
    std::vector<std::string> faults;  // the first wrong, missed and extra calls, for the report
};

// `rate` is the rate of the file the events came from, `timeScale` how much
// faster than the line it plays (1.01 for a +1 % frequency offset): the
// calls' times and frequencies are mapped by it.
// `maxFaults`: how many wrong, missed and extra calls to describe.
Score score(const std::vector<TruthCall>& calls, const std::vector<nlohmann::json>& events, double timeScale,
            size_t maxFaults = 3);

// Seconds from each call's end to the arrival of the event that named it,
// for events of a paced run ("fed_s").
std::vector<std::pair<const TruthCall*, double>> latencies(const std::vector<TruthCall>& calls,
                                                           const std::vector<nlohmann::json>& events);

// True when the event names the call right.
bool namesRight(const TruthCall& call, const nlohmann::json& event, double timeScale);

}  // namespace talu::bench
