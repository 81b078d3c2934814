// SPDX-License-Identifier: Apache-2.0
#pragma once

// The tone output: one playback stream on the default output device, open
// for the life of the main window, and a fixed pool of 400 blocks that the
// call sequences fill and queue. Everything here runs on the UI thread.

#include "calls/SequenceTiming.h"
#include "platform/audio/AutoResetEvent.h"
#include "platform/audio/WaveOut.h"
#include "platform/components/DeviceFailures.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace talu::tones {

using platform::audio::WaveHeader;

inline constexpr int32_t kToneBlockCount = 400;

// The output format record, in the field order of the classic PCM header.
struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
inline constexpr uint16_t kWaveFormatPcm = 1;

// A pool block: its header; lpData points at the block's own sample memory
// (BlockBytes bytes, owned by the pool from open to close).
using ToneBlock = WaveHeader;

extern int32_t SampleRate;  // 22050 once InitToneFormat has run
extern int32_t BlockBytes;  // 2206 once the pool is allocated
extern WaveFormat ToneFormat;
extern std::array<ToneBlock, kToneBlockCount> ToneBlocks;
extern std::unique_ptr<platform::audio::WaveOut> WaveOutHandle;
extern std::unique_ptr<platform::audio::AutoResetEvent> BlockDoneEvent;

void InitToneFormat();
// 0 when the device is open and the pool allocated and prepared; -2 when the
// device cannot be opened (nothing is allocated then).
int32_t OpenToneOutput();
// Stops at once whatever is queued, closes the device and the event and
// releases the pool. Harmless after a failed open.
void CloseToneOutput();
void AllocToneBlocks();
void FreeToneBlocks();

// y rounded to the nearest integer, ties to even (the default rounding
// mode). On x86-64 it is llrint's own instruction, inline: the library call
// costs more than the rest of a sample's arithmetic.
inline long long roundToInteger(long double y)
{
#if defined(__x86_64__) || defined(__i386__)
    long long r;
    asm("fistpll %0" : "=m"(r) : "t"(y) : "st");
    return r;
#else
    return std::llrint(y);
#endif
}

// Stores x * 32767 rounded to the nearest integer (ties to even) as a
// little-endian 16-bit sample at index i. No clipping: |x| <= 1 is the
// caller's promise.
inline void PutSample(char* memory, int32_t i, double x)
{
    const long double y = static_cast<long double>(x) * 32767.0L;
    const long long r = roundToInteger(y);
    memory[2 * i] = static_cast<char>(r & 0xFF);
    memory[2 * i + 1] = static_cast<char>((r >> 8) & 0xFF);
}

// Queues block i; it must be prepared and completely filled.
void SubmitToneBlock(int32_t i);

// --- what a sequence does before its first block -----------------------

// Blocks submitted and not yet handed back by the device.
int32_t ToneBlocksInFlight();

// Makes the pool safe to refill from block 0 and the device ready to play:
// reopens the device if it failed to open or was lost (throws EALAudioError
// "Can't open audio device." with the device's code if that fails, having
// queued nothing), and resets it when blocks of an earlier sequence are
// still queued, so the earlier sound stops at once.
void BeginToneSequence();

// The operator has pressed a control that sends: a call is likely to follow
// on its release. Lets the device get ready to start at once (on the sound
// server: a short sink period ahead of the first block); nothing is queued
// and nothing is heard. Harmless when the device is closed or lost.
void ExpectToneSound();

// Announces a call that was queued on a device whose set-up with the sound
// server then failed (a server that stopped answering): nothing of it was
// heard. Emitted from a backend thread, once per device; connect it on the
// UI thread with Qt::QueuedConnection. Made on first use, on the UI thread.
platform::components::DeviceFailures& ToneOutputFailures();

}  // namespace talu::tones
