// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the talu-decode program on the corpus and reads its JSON Lines.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace talu::bench {

// 16-bit PCM WAV, mono, clipped to full scale.
void writeWav(const std::string& path, const std::vector<float>& samples, int rate);
// The same samples as raw signed 16-bit little-endian.
void writeRaw(const std::string& path, const std::vector<float>& samples);
// The first channel of any file libsndfile reads, with its rate.
std::vector<float> readSound(const std::string& path, int& rate);

struct DecoderResult {
    std::vector<nlohmann::json> events;
    int status = -1;
    double seconds = 0;  // wall time of the run
};

// `decoder --json FILE`, read to the end.
DecoderResult decodeFile(const std::string& decoder, const std::string& file);

// Feeds raw samples to `decoder --json --rate RATE -` in real time, 10 ms at
// a time, and notes for each event how much sound had been written when its
// line arrived ("fed_s", seconds from the start of the sound).
DecoderResult decodePaced(const std::string& decoder, const std::vector<float>& samples, int rate);

}  // namespace talu::bench
