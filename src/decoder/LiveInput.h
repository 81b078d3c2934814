// SPDX-License-Identifier: Apache-2.0
#pragma once

// Live decoding from the sound server: one capture stream (shown in the
// mixer as "TALU decoder") on each device, the default source or named ones,
// all decoded on the calling thread until SIGINT or SIGTERM arrives. Those
// two signals must be blocked in every thread before this runs (the
// capture's threads inherit the mask); they are taken here, synchronously.

#include "decoder/Decoder.h"
#include "decoder/InputError.h"
#include "decoder/SampleTap.h"
#include "platform/audio/SoundBackend.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talu::decoder {

inline constexpr const char* kLiveStreamName = "TALU decoder";

// A stretch of the line that never reached the decoder: it fell behind by
// more than the capture's buffers, or the server left a hole. The decoder
// hears silence of the same length there, so that later times stay right.
struct LineLoss {
    double atSeconds = 0.0;  // where it began, from the first captured sample
    uint64_t frames = 0;
    double lengthMs = 0.0;
};

// One line of a device: a channel of its capture and its own decoder.
struct LiveChannel {
    int index = 0;  // in the captured frames, from 0
    Decoder::Emit emit;
    // Every sample just before the decoder hears it (a loss as its silence).
    SampleTap heard;
};

// One capture stream and the lines decoded from it. Its channels share the
// device's clock, start and losses.
struct LiveDevice {
    std::string source;  // empty: the default source
    // Channels captured: 1 is the source's mono mix; more take the source's
    // own channels by their order, unmixed.
    int channels = 1;
    std::string channelMap;  // with more than one: the source's own (StreamInfo::channelMap)
    std::vector<LiveChannel> lines;
    // Called once with the wall-clock time of the first captured sample,
    // before any event.
    std::function<void(std::chrono::system_clock::time_point)> started;
    // Called when the line's time zero is found elsewhere on the wall clock
    // than said before (the sound card's clock runs a little fast or slow
    // against it), with its new place: the events after it count from
    // there, and so stay within a few ms of the wall clock however long the
    // run.
    std::function<void(std::chrono::system_clock::time_point)> anchored;
    // Called once per stretch lost, before the events after it.
    std::function<void(const LineLoss&)> lost;
};

// Words every loss notice holds, for those who look for one in a log.
inline constexpr const char* kLossWords = "of the line were lost at";

// The one line the program prints for a loss (without its own name):
// "96 ms of the line were lost at 12:34:56.789; ...".
std::string lossNotice(const LineLoss& loss, std::chrono::system_clock::time_point firstSample);

// The server went away in the middle of a run.
class ServerGone : public InputError {
public:
    using InputError::InputError;
};

// Captures from the server PulseBackend reaches. Throws InputError when it
// cannot be reached or a device cannot be captured from, ServerGone when it
// (or one device's stream) goes away, after reporting what was decoded
// until then. The devices must outlive the call.
void decodeLive(const std::vector<LiveDevice>& devices);
// The same through another backend (a test's virtual card, say).
void decodeLive(const std::shared_ptr<platform::audio::SoundBackend>& backend, const std::vector<LiveDevice>& devices);

}  // namespace talu::decoder
