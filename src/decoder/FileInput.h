// SPDX-License-Identifier: Apache-2.0
#pragma once

// Recordings: any file libsndfile reads (one channel of it), and raw signed
// 16-bit little-endian mono from a stream. Each is decoded start to end in
// chunks; a read error throws InputError before any event of it is lost.

#include "decoder/Decoder.h"
#include "decoder/SampleTap.h"

#include <cstdio>
#include <string>

namespace talu::decoder {

// Throws InputError for a rate the decoder does not take.
void checkRate(const std::string& name, double rate);

// channel: 1-based.
// `tap` hears every sample just before the decoder does.
void decodeSoundFile(const std::string& path, int channel, const Decoder::Emit& emit, const SampleTap& tap = {});
void decodeRaw(std::FILE* in, const std::string& name, double rate, const Decoder::Emit& emit,
               const SampleTap& tap = {});

}  // namespace talu::decoder
