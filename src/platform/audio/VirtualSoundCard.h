// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/SoundBackend.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talu::platform::audio {

// A simulated sound card for tests. Its sample clock moves only when a test
// calls step(). At every frame it takes one frame from each open, unpaused
// output that has a block queued (silence from the others), mixes them into
// one line signal and records it; capture devices are filled from a test
// signal or from that line (loopback, like a null sink's monitor).
//
// Formats: mono signed 16-bit at the card's rate; any other format fails to
// open with kResultBadFormat.
//
// Threads: every call is safe from any thread. Done and filled handlers run
// on the thread that calls step() (or reset()), with no card lock held, at
// the exact frame their block ends: step() stops at each block boundary,
// hands out the notices, and goes on.
class VirtualSoundCard : public SoundBackend, public std::enable_shared_from_this<VirtualSoundCard> {
public:
    // Use create(): devices keep the card alive.
    static std::shared_ptr<VirtualSoundCard> create(uint32_t sampleRate = 22050);
    ~VirtualSoundCard() override;

    std::unique_ptr<WaveOut> createWaveOut(const StreamInfo& info) override;
    std::unique_ptr<WaveIn> createWaveIn(const StreamInfo& info) override;

    uint32_t sampleRate() const { return m_sampleRate; }

    // --- clock ---------------------------------------------------------
    void step(uint64_t frames);
    // Steps until no output has a block queued and unpaused, at most maxFrames.
    void stepUntilIdle(uint64_t maxFrames);
    uint64_t now() const;

    // --- what was played -----------------------------------------------
    // One row per block an output took: when it started and ended on the
    // card's clock, whether a reset or close cut it short.
    struct PlayedBlock {
        std::string stream;        // the output's media name
        const WaveHeader* header;  // identity only; the memory may be gone
        uint64_t startFrame;
        uint64_t endFrame;  // one past the last frame played
        bool cut;
    };
    std::vector<PlayedBlock> playedBlocks() const;
    std::vector<PlayedBlock> playedBlocks(const std::string& stream) const;

    // The mixed line from frame `from` to now(), clamped to 16 bits.
    std::vector<int16_t> line(uint64_t from = 0) const;
    // What one output contributed, frame by frame on the card's clock (zero
    // where it was silent), from frame `from` to now().
    std::vector<int16_t> streamSignal(const std::string& stream, uint64_t from = 0) const;
    // Drops the recordings before now() (the clock keeps counting).
    void clearRecordings();

    // Headers ever written to outputs with this media name.
    uint64_t writtenBlocks(const std::string& stream) const;
    // Headers written to outputs with this media name and not yet done.
    size_t queuedBlocks(const std::string& stream) const;
    // expectSound() calls on open outputs with this media name, ever.
    uint64_t expectedSounds(const std::string& stream) const;
    // Output devices with this media name that are open now.
    size_t openOutputs(const std::string& stream) const;
    bool isPaused(const std::string& stream) const;

    // Queued blocks whose memory changed between write() and the end of
    // their playing: a caller refilled a block the device still held.
    uint64_t rewrittenBlocks() const;

    // --- capture -------------------------------------------------------
    // Capture devices read signal(frame) for each frame; the default is silence.
    void setInputSignal(std::function<int16_t(uint64_t frame)> signal);
    // Capture devices read the mixed line of the same frame.
    void setInputLoopback(bool on);
    // Frames that reached a started capture device with no buffer queued.
    uint64_t droppedInputFrames() const;
    // Frames the started capture devices can take before one drops: the
    // least room left in any one's queued buffers; 0 with none started.
    uint64_t captureRoom() const;

    // --- faults --------------------------------------------------------
    // The next `count` opens (all of them when count < 0) fail with code.
    void failOpens(uint32_t code, int count = -1);
    // The next `count` restarts of outputs (all when count < 0) fail with
    // code; the output stays paused.
    void failStarts(uint32_t code, int count = -1);
    // The next `count` starts of capture devices (all when count < 0) fail
    // with code; the device does not start.
    void failCaptureStarts(uint32_t code, int count = -1);
    // The next `count` resets of open capture devices (all when count < 0)
    // fail with code and change nothing: capture goes on, the buffers stay
    // queued. Destroying the device still releases it.
    void failCaptureResets(uint32_t code, int count = -1);
    // The server goes away: every open device is lost (the outputs' lost
    // handlers run on this thread) and opens fail with kResultNoDriver until
    // restoreServer().
    void loseServer();
    void restoreServer();
    // A server that does not answer: opens of outputs from now on return
    // kResultOk but do not complete, so the device plays nothing (what is
    // written waits) until releaseStall(). Released with kResultOk they play
    // what was queued; with an error code they turn lost, their lost
    // handlers running on this thread, as a set-up that failed. Later opens
    // complete at once again.
    void stallOpens();
    void releaseStall(uint32_t result = 0);
    // Outputs with this media name whose open has not completed.
    size_t settingUpOutputs(const std::string& stream) const;

    // --- what capture devices were asked --------------------------------
    // `watcher` hears, on the calling thread and without the card's lock,
    // each capture device made ("create <media name>/<role>") and each call
    // made on one: "open <rate>/<channels>/<bits>" before it runs; "prepare",
    // "unprepare", "add", "start", "reset", "close" once it returned.
    // Destroying a device tells nothing.
    void watchCaptureCalls(std::function<void(const std::string&)> watcher);

    struct Impl;

private:
    explicit VirtualSoundCard(uint32_t sampleRate);

    uint32_t m_sampleRate;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace talu::platform::audio
