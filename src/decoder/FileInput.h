// SPDX-License-Identifier: Apache-2.0
#pragma once

// Recordings: any file libsndfile reads (one channel of it or all), and raw signed
// 16-bit little-endian mono from a stream. Each is decoded start to end in
// chunks; a read error throws InputError before any event of it is lost.

#include "decoder/Decoder.h"
#include "decoder/SampleTap.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace talu::decoder {

// Throws InputError for a rate the decoder does not take.
void checkRate(const std::string& name, double rate);

// What was made of a recording's samples on the way in.
struct SoundFileReport {
    // NaN or infinite samples of a float file: heard as silence, since one
    // of them would leave the decoder deaf for the rest of the file.
    uint64_t nonFiniteSamples = 0;
};

// One channel's decoding: where its events go, and what hears every sample
// just before its decoder does.
struct FileLine {
    Decoder::Emit emit;
    SampleTap tap;
};

inline constexpr int kAllChannels = 0;

// channel: 1-based, or kAllChannels: each channel is a line of its own.
// `lineFor` is called for each channel decoded (its number from 1, and how
// many are decoded), in order, once the file is found good and before any
// of its events.
SoundFileReport decodeSoundFile(const std::string& path, int channel,
                                const std::function<FileLine(int channel, int lines)>& lineFor);
// One channel.
SoundFileReport decodeSoundFile(const std::string& path, int channel, const Decoder::Emit& emit,
                                const SampleTap& tap = {});
void decodeRaw(std::FILE* in, const std::string& name, double rate, const Decoder::Emit& emit,
               const SampleTap& tap = {});

}  // namespace talu::decoder
