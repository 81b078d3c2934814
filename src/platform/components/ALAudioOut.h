// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveOut.h"
#include "platform/components/DeviceFailures.h"
#include "platform/components/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talu::platform::components {

// Plays the stream that reaches inputPin() on a playback stream of the
// default output device. The stream is opened paused and started once more
// than PrefillInterval milliseconds of sound have been written (or at a stop
// notice, whichever comes first); after that, arriving buffers are held so
// that about PrefillInterval of sound stays queued, and each completed device
// buffer lets the held ones through. Once playing, a start notice also waits
// for the next completion (or the next buffer); a stop notice is handled at
// once, with everything held before it.
//
// Device errors are raised as EALAudioError ("Can't open audio device.",
// "Can't pause audio device.", "Can't restart audio device.") to the code
// that caused them: setEnabled() on the UI thread, or the sender of an item.
// A failure that no UI-thread caller sees (on the generator's clock thread,
// on the completion thread, or a stream that the server could not set up
// or lost while it was keyed) is also announced through failures(), at most
// once per switching on, and never for a switching on whose own call
// already raised an error.
//
// Threads: settings, setEnabled() and the destructor belong to the UI thread.
// Items arrive on the sender's thread (one sender at a time). Finished device
// buffers are handled on the output's own completion thread, which exists
// while the stream is open; a reopen that falls due there is handed to the UI
// thread through the Qt event loop. Destroy the output on the UI thread.
class TALAudioOut {
public:
    static constexpr size_t kMaxHeldBuffers = 256;  // about 12 s at 1024 frames / 22050 Hz

    TALAudioOut();
    ~TALAudioOut();  // closes the stream with a reset: what still sounds stops at once

    TALAudioOut(const TALAudioOut&) = delete;
    TALAudioOut& operator=(const TALAudioOut&) = delete;

    // "Default" (any case) is the system's default output, the only device
    // there is; any other name fails to open with kResultBadDevice.
    std::string DeviceName() const;
    void setDeviceName(const std::string& name);
    // Milliseconds of sound written before playback starts.
    uint32_t PrefillInterval() const;
    void setPrefillInterval(uint32_t milliseconds);
    // Shown by the desktop's mixer; used from the next open.
    std::string mediaName() const;
    void setMediaName(const std::string& name);

    bool Enabled() const;
    // true: playback restarts paused and the prefill starts again; with a
    // remembered format the stream is closed and opened anew (what still
    // sounds stops at once), otherwise an open stream is paused. false: no
    // more items are accepted; what the device holds plays to its end.
    // Setting the current value does nothing. On a failure Enabled() is
    // already true when the error is raised.
    void setEnabled(bool enabled);

    InputPin& inputPin() { return m_input; }

    // Counts the switchings on (setEnabled(true) that changed the value);
    // failures() names the one a failure belongs to.
    uint64_t keying() const;
    DeviceFailures& failures() { return m_failures; }

    // Waits until the completion thread has handled every device notice
    // queued so far. False on timeout. Any thread but the completion thread.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // --- state and counters, for tests and benchmarks -------------------
    bool isOpen() const;
    bool isStarted() const;
    std::optional<StreamFormat> rememberedFormat() const;
    size_t buffersInFlight() const;
    size_t heldItems() const;
    uint64_t buffersWritten() const;  // handed to the device
    uint64_t underruns() const;       // the device ran dry while more sound was due
    uint64_t droppedBuffers() const;  // not played: output off, stream closed, held queue full, write failed
    uint64_t droppedErrors() const;   // device errors caught off the caller's thread
    uint64_t announcedFailures() const;  // emitted through failures()

private:
    struct DeviceBuffer {
        std::vector<char> bytes;
        audio::WaveHeader header;
        uint32_t frames = 0;
    };
    using BufferPtr = std::unique_ptr<DeviceBuffer>;

    struct Item {
        enum Kind { Start, Buffer, Stop } kind;
        StreamFormat format;  // Start
        BufferPtr buffer;     // Buffer
    };

    struct Notice {
        uint64_t generation;
        audio::WaveHeader* header;  // null: the device turned lost
    };

    class Input final : public InputPin {
    public:
        explicit Input(TALAudioOut& owner) : m_owner(owner) {}
        void streamStart(const StreamFormat& format) override { m_owner.onStart(format); }
        void streamBuffer(const StreamBuffer& buffer) override { m_owner.onBuffer(buffer); }
        void streamStop() override { m_owner.onStop(); }

    private:
        TALAudioOut& m_owner;
    };

    using Lock = std::unique_lock<std::mutex>;

    void onStart(const StreamFormat& format);
    void onBuffer(const StreamBuffer& buffer);
    void onStop();

    void handleHeld(Lock& lock, bool onCompletionThread);
    void handleItem(Lock& lock, Item& item);
    void handleStart(Lock& lock, const StreamFormat& format);
    void handleBuffer(BufferPtr buffer);
    bool noticeHeld() const;
    size_t heldBuffers() const;
    void clearHeld();
    bool reopenDue() const;
    void postHeldToUiThread();
    void runPostedHeld();

    void openStream(Lock& lock, const StreamFormat& format);
    void closeStream(Lock& lock);
    void restartPlayback();

    BufferPtr takeBuffer(uint32_t frames);
    void release(BufferPtr buffer);

    void raised(Lock& lock, const std::exception& error);
    void announce(Lock& lock, const std::string& message);

    void onDeviceDone(uint64_t generation, audio::WaveHeader* header);
    void onDeviceLost(uint64_t generation);
    void completionLoop();
    void handleCompletion(const Notice& notice);

    // Serialises the entry points that may open or close the stream (every
    // one but the completion thread), so that a close can let go of m_mutex
    // while it waits for the completion thread. Taken before m_mutex.
    std::mutex m_entryMutex;

    // The one lock of the stream state, the in-flight list and the held items.
    mutable std::mutex m_mutex;
    std::string m_deviceName = "Default";
    std::string m_mediaName;
    uint32_t m_prefillInterval = 300;
    bool m_enabled = false;
    std::optional<StreamFormat> m_remembered;
    std::unique_ptr<audio::WaveOut> m_device;
    StreamFormat m_format;  // of the open stream
    bool m_open = false;
    bool m_paused = false;
    uint64_t m_prefill = 0;
    bool m_started = false;
    bool m_stopSeen = false;
    std::vector<BufferPtr> m_inFlight;
    std::deque<Item> m_held;
    std::vector<BufferPtr> m_pool;  // released buffers, reused so that playing allocates nothing
    uint64_t m_generation = 0;      // changes at every open and close; stale notices are ignored
    bool m_heldPosted = false;
    std::thread m_completion;
    uint64_t m_written = 0;
    uint64_t m_underruns = 0;
    uint64_t m_dropped = 0;
    uint64_t m_droppedErrors = 0;
    uint64_t m_keying = 0;
    bool m_failureTold = false;  // for this keying
    uint64_t m_announced = 0;
    DeviceFailures m_failures;

    // Queue between the device's done handler and the completion thread.
    std::mutex m_noticeMutex;
    std::condition_variable m_noticeReady;
    std::condition_variable m_noticesIdle;
    std::deque<Notice> m_notices;
    bool m_completionQuit = false;
    bool m_completionBusy = false;

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // guards calls posted to the UI thread
    Input m_input{*this};
};

}  // namespace talu::platform::components
