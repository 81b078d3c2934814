// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveOut.h"
#include "platform/components/DeviceFailures.h"
#include "platform/components/Stream.h"
#include "platform/thread/ThreadSafety.h"
#include "platform/thread/WorkerThread.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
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
    uint64_t buffersWritten() const;     // handed to the device
    uint64_t underruns() const;          // the device ran dry while more sound was due
    uint64_t droppedBuffers() const;     // not played: output off, stream closed, held queue full, write failed
    uint64_t droppedErrors() const;      // device errors caught off the caller's thread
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

    void onStart(const StreamFormat& format) EXCLUDES(m_entryMutex, m_mutex);
    void onBuffer(const StreamBuffer& buffer) EXCLUDES(m_entryMutex, m_mutex);
    void onStop() EXCLUDES(m_entryMutex, m_mutex);

    // The stream is opened and closed only with both locks held.
    void handleHeld() REQUIRES(m_entryMutex, m_mutex);
    void handleHeldOnCompletionThread() REQUIRES(m_mutex);
    Item takeHeld() REQUIRES(m_mutex);
    void handleItem(Item& item) REQUIRES(m_mutex);
    void restartPrefill() REQUIRES(m_mutex);
    void reopen(const StreamFormat& format) REQUIRES(m_entryMutex, m_mutex);
    void handleBuffer(BufferPtr buffer) REQUIRES(m_mutex);
    bool noticeHeld() const REQUIRES(m_mutex);
    size_t heldBuffers() const REQUIRES(m_mutex);
    void clearHeld() REQUIRES(m_mutex);
    void endSoundIfDone() REQUIRES(m_mutex);
    bool reopenDue() const REQUIRES(m_mutex);
    void postHeldToUiThread() REQUIRES(m_mutex);
    void runPostedHeld() EXCLUDES(m_entryMutex, m_mutex);

    void openStream(const StreamFormat& format) REQUIRES(m_entryMutex, m_mutex);
    void closeStream() REQUIRES(m_entryMutex, m_mutex);
    void restartPlayback() REQUIRES(m_mutex);

    BufferPtr takeBuffer(uint32_t frames) REQUIRES(m_mutex);
    void release(BufferPtr buffer) REQUIRES(m_mutex);

    void announce(const std::string& message) REQUIRES(m_mutex);

    void onDeviceDone(uint64_t generation, audio::WaveHeader* header);
    void onDeviceLost(uint64_t generation);
    void handleCompletion(const Notice& notice) EXCLUDES(m_mutex);

    // Serialises the entry points that may open or close the stream (every
    // one but the completion thread), so that a close can let go of m_mutex
    // while it waits for the completion thread.
    thread::Mutex m_entryMutex ACQUIRED_BEFORE(m_mutex);

    // The one lock of the stream state, the in-flight list and the held
    // items. Taken before the mainloop's (inside the device calls) and the
    // completion queue's (the done handler may run inside reset()).
    mutable thread::Mutex m_mutex;
    std::string m_deviceName GUARDED_BY(m_mutex) = "Default";
    std::string m_mediaName GUARDED_BY(m_mutex);
    uint32_t m_prefillMs GUARDED_BY(m_mutex) = 300;
    bool m_enabled GUARDED_BY(m_mutex) = false;
    std::optional<StreamFormat> m_remembered GUARDED_BY(m_mutex);
    std::unique_ptr<audio::WaveOut> m_device GUARDED_BY(m_mutex);
    StreamFormat m_format GUARDED_BY(m_mutex);  // of the open stream
    bool m_open GUARDED_BY(m_mutex) = false;
    bool m_paused GUARDED_BY(m_mutex) = false;
    uint64_t m_prefilledMs GUARDED_BY(m_mutex) = 0;  // written since the (re)start
    bool m_started GUARDED_BY(m_mutex) = false;
    bool m_stopSeen GUARDED_BY(m_mutex) = false;
    bool m_endTold GUARDED_BY(m_mutex) = false;  // the device knows nothing follows its last buffer
    std::vector<BufferPtr> m_inFlight GUARDED_BY(m_mutex);
    std::deque<Item> m_held GUARDED_BY(m_mutex);
    // Released buffers, reused so that playing allocates nothing.
    std::vector<BufferPtr> m_pool GUARDED_BY(m_mutex);
    // Changes at every open and close; stale notices are ignored.
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
    bool m_heldPosted GUARDED_BY(m_mutex) = false;
    uint64_t m_written GUARDED_BY(m_mutex) = 0;
    uint64_t m_underruns GUARDED_BY(m_mutex) = 0;
    uint64_t m_dropped GUARDED_BY(m_mutex) = 0;
    uint64_t m_droppedErrors GUARDED_BY(m_mutex) = 0;
    uint64_t m_keying GUARDED_BY(m_mutex) = 0;
    bool m_failureTold GUARDED_BY(m_mutex) = false;  // for this keying
    uint64_t m_announced GUARDED_BY(m_mutex) = 0;
    DeviceFailures m_failures;

    // The device's notices, handled one at a time on the completion
    // thread, which runs while the stream is open.
    thread::WorkerThread<Notice> m_completions;

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // guards calls posted to the UI thread
    Input m_input{*this};
};

}  // namespace talu::platform::components
