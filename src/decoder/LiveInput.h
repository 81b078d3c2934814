// SPDX-License-Identifier: Apache-2.0
#pragma once

// Live decoding from the sound server: one capture stream (shown in the
// mixer as "TALU decoder") on the default source or a named one, decoded
// until SIGINT or SIGTERM arrives. Those two signals must be blocked in
// every thread before this runs (the capture's threads inherit the mask);
// they are taken here, synchronously.

#include "decoder/Decoder.h"

#include <chrono>
#include <functional>
#include <string>

namespace talu::decoder {

inline constexpr const char* kLiveStreamName = "TALU decoder";

// started: called once with the wall-clock time of the first captured
// sample, before any event. Throws InputError when the server cannot be
// reached or goes away (after reporting what was decoded until then).
void decodeLive(const std::string& source, const Decoder::Emit& emit,
                const std::function<void(std::chrono::system_clock::time_point)>& started);

}  // namespace talu::decoder
