// SPDX-License-Identifier: Apache-2.0
#pragma once

// Real-world channels the line may go through on its way, made by Debian's
// sox: speech codecs (GSM 06.10, G.711, AMR, MP3, Vorbis) and a room's
// reverb; Opus, which sox cannot write, through opus-tools.

#include <string>
#include <vector>

namespace talu::bench {

// One pass through sox: the line is written as 16-bit WAV, converted to
// `extension` with `formatArgs` before the output name and `effectArgs`
// after it, and read back as 16-bit PCM at the rate sox left it at.
// With `encoder` set, that program codes the WAV in place of sox (its
// arguments, then the input and the output name) and `decoder` turns the
// coded file back into WAV the same way.
struct SoxChannel {
    std::string extension;                  // "gsm", "ogg", "wav", ...
    std::vector<std::string> formatArgs;    // output format: {"-r", "8000", "-e", "u-law"}
    std::vector<std::string> effectArgs;    // effects: {"reverb", "50"}
    std::vector<std::string> encoder = {};  // {"opusenc", "--bitrate", "6"}
    std::vector<std::string> decoder = {};  // {"opusdec", "--rate", "48000"}
};

// Runs the pass in `work`; `rate` is the line's rate in and the decoded
// copy's rate out. Throws std::runtime_error when a program is missing or
// fails.
std::vector<float> throughSox(const SoxChannel& channel, const std::vector<float>& line, int& rate,
                              const std::string& work);

}  // namespace talu::bench
