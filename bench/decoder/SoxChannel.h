// SPDX-License-Identifier: Apache-2.0
#pragma once

// Real-world channels the line may go through on its way, made by Debian's
// sox: speech codecs (GSM 06.10, G.711, AMR, Vorbis) and a room's reverb.

#include <string>
#include <vector>

namespace talu::bench {

// One pass through sox: the line is written as 16-bit WAV, converted to
// `extension` with `formatArgs` before the output name and `effectArgs`
// after it, and read back as 16-bit PCM at the rate sox left it at.
struct SoxChannel {
    std::string extension;                // "gsm", "ogg", "wav", ...
    std::vector<std::string> formatArgs;  // output format: {"-r", "8000", "-e", "u-law"}
    std::vector<std::string> effectArgs;  // effects: {"reverb", "50"}
};

// Runs the pass in `work`; `rate` is the line's rate in and the decoded
// copy's rate out. Throws std::runtime_error when sox is missing or fails.
std::vector<float> throughSox(const SoxChannel& channel, const std::vector<float>& line, int& rate,
                              const std::string& work);

}  // namespace talu::bench
