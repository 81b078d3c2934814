// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"

#include <cstdint>
#include <memory>
#include <string>

namespace talu::platform::audio {

// What the desktop's mixer shows for a stream.
struct StreamInfo {
    std::string mediaName;     // "Tone output", "Pilot tone", "Line monitor"
    std::string mediaRole;     // empty: none
    std::string sourceName{};  // capture only: the server's source; empty: the default
    // Capture only: frames the server hands over at a time (its wake-ups
    // and the capture's latency); 0: the backend's own choice.
    uint32_t fragmentFrames = 0;
    // Capture only: the source's own channel positions as the server prints
    // them ("aux0,aux1,..."), so that each channel of the stream is the
    // source's channel of the same order, never a mix of others (a line
    // card's channels are separate lines). Empty: the server's usual layout
    // for the count, remixed from the source's.
    std::string channelMap{};
};

// The sound system a process plays and captures through. A process installs
// one backend before its first device is made (the console: PulseBackend;
// tests: VirtualSoundCard) and keeps it until its last device is gone.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;

    // New closed devices on the default output / input. Never null.
    virtual std::unique_ptr<WaveOut> createWaveOut(const StreamInfo& info) = 0;
    virtual std::unique_ptr<WaveIn> createWaveIn(const StreamInfo& info) = 0;

    // The installed backend; installing replaces the previous one (pass
    // nullptr to remove it). Call on the main thread, with no device alive.
    static void install(std::shared_ptr<SoundBackend> backend);
    // The installed backend, or nullptr.
    static SoundBackend* current();
};

}  // namespace talu::platform::audio
