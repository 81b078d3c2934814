// SPDX-License-Identifier: Apache-2.0
#include "tones/Audio.h"

#include "platform/audio/DeviceError.h"
#include "platform/audio/SoundBackend.h"

#include <atomic>
#include <cmath>

namespace talu::tones {

using namespace platform::audio;

int32_t SampleRate = 0;
int32_t BlockBytes = 0;
WaveFormat ToneFormat;
std::array<ToneBlock, kToneBlockCount> ToneBlocks;
std::unique_ptr<WaveOut> WaveOutHandle;
std::unique_ptr<AutoResetEvent> BlockDoneEvent;

namespace {

// Blocks written and not yet handed back; the done handler runs on a
// device thread, hence atomic.
std::atomic<int32_t> g_inFlight{0};

// The device's lost handler (a backend thread): a call was queued on a
// device whose set-up never completed, so nothing of it was heard, though
// its text is on the display. A server that goes away mid-call cuts what
// the operator hears; that is not reported.
void onDeviceLost(bool setUpFailed)
{
    if (setUpFailed && g_inFlight.load() > 0) {
        const platform::audio::EALAudioError error(platform::audio::kCantOpenDevice, kResultNoDriver);
        emit ToneOutputFailures().failed(0, QString::fromUtf8(error.what()));
    }
}

PcmFormat pcmFormat()
{
    return {ToneFormat.nSamplesPerSec, ToneFormat.nChannels, ToneFormat.wBitsPerSample};
}

// Makes a new device and opens it; the handle stays set (possibly closed).
uint32_t openDevice()
{
    WaveOutHandle.reset();
    SoundBackend* backend = SoundBackend::current();
    if (!backend) return kResultNoDriver;
    WaveOutHandle = backend->createWaveOut({"Tone output", "production"});
    AutoResetEvent* event = BlockDoneEvent.get();
    WaveOutHandle->setLostHandler(onDeviceLost);
    return WaveOutHandle->open(pcmFormat(), [event](WaveHeader*) {
        g_inFlight.fetch_sub(1, std::memory_order_relaxed);
        event->set();
    });
}

bool poolAllocated()
{
    return ToneBlocks[0].lpData != nullptr;
}

void prepareBlock(ToneBlock& block)
{
    block.dwFlags = 0;
    WaveOutHandle->prepare(&block);
}

// Stops and releases the current device, keeping the pool's memory.
void releaseDevice()
{
    if (!WaveOutHandle) return;
    WaveOutHandle->reset();
    if (poolAllocated())
        for (auto& block : ToneBlocks) WaveOutHandle->unprepare(&block);
    WaveOutHandle->close();
    WaveOutHandle.reset();
}

void reopenToneOutput()
{
    releaseDevice();
    if (!BlockDoneEvent) BlockDoneEvent = std::make_unique<AutoResetEvent>();
    if (uint32_t code = openDevice()) {
        WaveOutHandle.reset();
        throw platform::audio::EALAudioError(platform::audio::kCantOpenDevice, code);
    }
    if (!poolAllocated()) {
        AllocToneBlocks();
        return;
    }
    for (auto& block : ToneBlocks) prepareBlock(block);
}

}  // namespace

platform::components::DeviceFailures& ToneOutputFailures()
{
    static platform::components::DeviceFailures failures;
    return failures;
}

void InitToneFormat()
{
    SampleRate = calls::kToneSampleRate;
    ToneFormat.wFormatTag = kWaveFormatPcm;
    ToneFormat.nChannels = 1;
    ToneFormat.nSamplesPerSec = uint32_t(SampleRate);
    ToneFormat.wBitsPerSample = 16;
    ToneFormat.nBlockAlign = uint16_t((ToneFormat.wBitsPerSample / 8) * ToneFormat.nChannels);
    ToneFormat.nAvgBytesPerSec = ToneFormat.nBlockAlign * ToneFormat.nSamplesPerSec;
    ToneFormat.cbSize = 0;
}

int32_t OpenToneOutput()
{
    ToneOutputFailures();  // made here, on the UI thread
    int32_t result = 0;
    BlockDoneEvent = std::make_unique<AutoResetEvent>();
    if (openDevice() != kResultOk) result = -2;
    if (result == 0) AllocToneBlocks();
    return result;
}

void CloseToneOutput()
{
    releaseDevice();
    BlockDoneEvent.reset();
    FreeToneBlocks();
    g_inFlight.store(0);
}

void AllocToneBlocks()
{
    BlockBytes = calls::kBlockSamples * 2;
    for (auto& block : ToneBlocks) {
        block.dwBufferLength = uint32_t(BlockBytes);
        block.lpData = new char[size_t(BlockBytes)];
        block.dwLoops = 1;
        prepareBlock(block);
    }
}

void FreeToneBlocks()
{
    for (auto& block : ToneBlocks) {
        delete[] block.lpData;
        block.lpData = nullptr;
        block.dwFlags = 0;
    }
}

void SubmitToneBlock(int32_t i)
{
    if (!WaveOutHandle) return;
    g_inFlight.fetch_add(1, std::memory_order_relaxed);
    if (WaveOutHandle->write(&ToneBlocks[size_t(i)]) != kResultOk) g_inFlight.fetch_sub(1, std::memory_order_relaxed);
}

int32_t ToneBlocksInFlight()
{
    return g_inFlight.load(std::memory_order_relaxed);
}

void ExpectToneSound()
{
    if (WaveOutHandle && WaveOutHandle->isOpen() && !WaveOutHandle->lost()) WaveOutHandle->expectSound();
}

void BeginToneSequence()
{
    if (!WaveOutHandle || !WaveOutHandle->isOpen() || WaveOutHandle->lost() || !poolAllocated()) reopenToneOutput();
    if (ToneBlocksInFlight() > 0) WaveOutHandle->reset();
}

}  // namespace talu::tones
