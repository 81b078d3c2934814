// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/VirtualSoundCard.h"

#include "platform/audio/HeaderRules.h"
#include "platform/thread/ThreadSafety.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace talu::platform::audio {

namespace {

// Simulates a mono 16-bit sound card whose clock moves only when step() is called, so playback and
// capture are exact to the frame. Output devices queue the caller's blocks; step() mixes the
// active ones into a recorded line and feeds capturing inputs from that line, a signal function or
// silence. Devices enter the card's list of outputs or inputs on a successful open and leave it on
// close, and one mutex in Impl guards the state of card and devices. Finished blocks are collected
// as notices under that lock and handed to the handlers after its release, so a handler can queue
// the next block before time moves on. A device with queued blocks has to be reset before it can
// be closed.
int16_t readSample(const char* data, uint32_t index)
{
    // The cast matters where char is signed: a byte of 0xFF would otherwise widen to -1 and fill
    // the upper bits of the OR below.
    const auto lo = uint8_t(data[2 * index]);
    const auto hi = uint8_t(data[2 * index + 1]);
    // Low byte first: bytes FE FF give 254 | 65280 = 65534, which as int16_t is -2.
    return int16_t(uint16_t(lo | (hi << 8)));
}

// The inverse of readSample(), with index again counted in samples rather than bytes. Going
// through uint16_t keeps the shift free of sign bits: -2 becomes 0xFFFE and is stored as FE FF.
void writeSample(char* data, uint32_t index, int16_t value)
{
    const auto u = uint16_t(value);
    data[2 * index] = char(u & 0xFF);
    data[2 * index + 1] = char(u >> 8);
}

// Folds in one byte at a time, so both the values and their order count; the unsigned
// multiplication wraps by definition. Results are compared only with other results of this
// function: a difference proves the bytes changed, while equality is just very likely to mean they
// did not.
uint64_t hashBytes(const char* data, uint32_t length)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < length; ++i) {
        h ^= uint8_t(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// The mix is summed in 32 bits and cut to range only here, so loud passages flatten instead of
// wrapping: 30000 + 10000 gives 32767.
int16_t clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// A header in a device's queue with the progress made on it. The header stays the caller's; the
// queue only points to it.
struct Queued {
    WaveHeader* header;
    uint32_t offsetFrames = 0;
    // Meaningful once the first frame has played; outputs fill it in, inputs leave it at 0.
    uint64_t startFrame = 0;
    // Hash of the data at the time of write(); inputs store 0, since the card itself fills their
    // buffers.
    uint64_t hash = 0;
    // A frame is one 16-bit sample. An odd last byte is ignored, so 5 bytes make 2 frames and a
    // single byte makes an empty block.
    uint32_t frames() const { return header->dwBufferLength / 2; }
};

// A pending handler call, made once the card's lock is released.
struct Notice {
    std::function<void(WaveHeader*)> handler;
    WaveHeader* header;
};

// Runs the handlers in the order the blocks finished. Call without the card's lock, because
// handlers may call back into the devices. Clearing the list lets step() use it again for the next
// round.
void deliver(std::vector<Notice>& notices)
{
    for (auto& n : notices)
        if (n.handler) n.handler(n.header);
    notices.clear();
}

}  // namespace

class VirtualWaveOut;
class VirtualWaveIn;

// A failure armed by a test: the next `count` calls (all of them while
// count < 0) fail with `code`.
struct Fault {
    uint32_t code = 0;
    int count = 0;

    // Replaces whatever was left of an earlier fault; a count of 0 disarms it.
    void arm(uint32_t c, int n)
    {
        code = c;
        count = n;
    }
    // Uses up one failure. Armed with a count of 2, it returns the code twice and then nullopt; a
    // negative count is never decremented, so it goes on failing until armed anew.
    std::optional<uint32_t> take()
    {
        if (count == 0) return std::nullopt;
        if (count > 0) --count;
        return code;
    }
};

struct VirtualSoundCard::Impl {
    // A leaf: the card calls done and filled handlers after letting go of it.
    mutable thread::Mutex mutex;
    // The card's clock in frames since it was made; only step() advances it.
    uint64_t now GUARDED_BY(mutex) = 0;
    // Kept so that recordBase + line.size() equals now: step() grows both sides by the same
    // amount, and clearRecordings() resets both together.
    uint64_t recordBase GUARDED_BY(mutex) = 0;  // card frame of line[0]
    std::vector<int16_t> line GUARDED_BY(mutex);
    // A track can be shorter than the line when its stream has gone quiet; readers take the
    // missing tail as silence.
    std::map<std::string, std::vector<int16_t>> streams GUARDED_BY(mutex);  // same base as line
    std::vector<PlayedBlock> played GUARDED_BY(mutex);
    // Counts accepted write() calls by stream name, so it adds up over several devices and
    // survives close() and clearRecordings().
    std::map<std::string, uint64_t> written GUARDED_BY(mutex);
    std::map<std::string, uint64_t> expected GUARDED_BY(mutex);  // expectSound() calls on open outputs
    std::vector<VirtualWaveOut*> outputs GUARDED_BY(mutex);      // open ones
    std::vector<VirtualWaveIn*> inputs GUARDED_BY(mutex);        // open ones
    std::function<int16_t(uint64_t)> signal GUARDED_BY(mutex);
    bool loopback GUARDED_BY(mutex) = false;
    uint64_t droppedInput GUARDED_BY(mutex) = 0;
    uint64_t rewritten GUARDED_BY(mutex) = 0;
    Fault openFault GUARDED_BY(mutex);
    Fault startFault GUARDED_BY(mutex);         // outputs' restart()
    Fault captureStartFault GUARDED_BY(mutex);  // inputs' start()
    Fault captureResetFault GUARDED_BY(mutex);  // inputs' reset()
    // Makes new opens fail until restoreServer(). Devices that were open at the loss carry their
    // own lost flag, which only a new open clears.
    bool serverLost GUARDED_BY(mutex) = false;
    // Read when an output opens; inputs ignore it.
    bool stallOpens GUARDED_BY(mutex) = false;
    std::function<void(const std::string&)> captureWatcher GUARDED_BY(mutex);

    // Open-time checks shared by both directions; returns 0 or the failure.
    uint32_t admit(const PcmFormat& format, uint32_t rate) REQUIRES(mutex)
    {
        // Taken before the other checks, so an armed failure is used up even by an open that would
        // have failed for its format or a lost server.
        if (const auto code = openFault.take()) return *code;
        if (serverLost) return kResultNoDriver;
        // The card does not convert: the two-byte frame arithmetic throughout relies on this
        // check.
        if (format.sampleRate != rate || format.channels != 1 || format.bitsPerSample != 16) return kResultBadFormat;
        return kResultOk;
    }

    // Counts a block whose data was changed between write() and its end. Call it while the header
    // is still the card's, before the done handler can refill the buffer.
    void checkUntouched(const Queued& q) REQUIRES(mutex)
    {
        if (hashBytes(q.header->lpData, q.header->dwBufferLength) != q.hash) ++rewritten;
    }

    // Finds or makes the stream's track and pads it with silence up to size. A stream that first
    // plays when the line holds 500 frames gets 500 zeros in front, so index i means the same card
    // frame in every track and in the line.
    std::vector<int16_t>& streamTrack(const std::string& name, size_t size) REQUIRES(mutex)
    {
        auto& track = streams[name];
        if (track.size() < size) track.resize(size, 0);
        return track;
    }
};

// ---------------------------------------------------------------------------

// What both directions share: the open/lost state, the handler, the queue of
// headers, the header bookkeeping and close. Self names the open list it
// belongs on (Self::openList). Members are guarded by the card's lock.
template <class Interface, class Self>
class VirtualDevice : public Interface {
public:
    uint32_t prepare(WaveHeader* h) override
    {
        // The locked call is finished before watched() starts, so the watcher hears of calls
        // already made and the lock is free when it runs.
        return watched("prepare",
                       locked([&]() REQUIRES(m_impl.mutex) { return header_rules::prepare(m_open, m_lost, h); }));
    }
    uint32_t unprepare(WaveHeader* h) override
    {
        return watched("unprepare",
                       locked([&]() REQUIRES(m_impl.mutex) { return header_rules::unprepare(m_open, h); }));
    }
    // closeNow() does the work without telling the watcher, which is what the destructors use.
    uint32_t close() override { return watched("close", closeNow()); }

    bool isOpen() const override
    {
        thread::MutexLock lock(m_impl.mutex);
        return m_open;
    }
    bool lost() const override
    {
        thread::MutexLock lock(m_impl.mutex);
        return m_lost;
    }

    // The card calls in with its own lock held, which is this device's:
    // says so to the lock analysis, which cannot tell one Impl from another.
    void underCardLock() const ASSERT_CAPABILITY(m_impl.mutex) {}

protected:
    VirtualDevice(std::shared_ptr<VirtualSoundCard> card, VirtualSoundCard::Impl& impl, StreamInfo info)
        : m_card(std::move(card)), m_impl(impl), m_info(std::move(info))
    {}

    template <class Call>
    uint32_t locked(Call call)
    {
        thread::MutexLock lock(m_impl.mutex);
        return call();
    }

    // Tells the test's watcher (of capture devices) about a call; without
    // the card's lock.
    uint32_t watched(const std::string& call, uint32_t result) const
    {
        // Decided at compile time: for outputs the rest of the function does nothing and the
        // result passes straight through.
        if constexpr (!std::is_same_v<Self, VirtualWaveIn>) return result;
        std::function<void(const std::string&)> watcher;
        {
            thread::MutexLock lock(m_impl.mutex);
            // Copied under the lock and called after it, so that a watcher can call the card or
            // even replace itself.
            watcher = m_impl.captureWatcher;
        }
        if (watcher) watcher(call);
        return result;
    }

    uint32_t usable() const REQUIRES(m_impl.mutex) { return header_rules::usable(m_open, m_lost); }

    // With the lock held.
    uint32_t openFor(const PcmFormat& format, std::function<void(WaveHeader*)> onNotice) REQUIRES(m_impl.mutex)
    {
        if (m_open) return kResultAllocated;
        if (uint32_t r = m_impl.admit(format, m_card->sampleRate())) return r;
        m_open = true;
        m_lost = false;
        m_handler = std::move(onNotice);
        // From here on step() sees the device. The list holds bare pointers, so a device has to
        // leave it through closeNow() before it is destroyed.
        Self::openList(m_impl).push_back(static_cast<Self*>(this));
        return kResultOk;
    }

    // Appends a prepared header to the queue; with the lock held.
    uint32_t enqueue(WaveHeader* h, uint64_t hash) REQUIRES(m_impl.mutex)
    {
        if (uint32_t r = header_rules::enqueue(m_open, m_lost, h)) return r;
        m_queue.push_back({h, 0, 0, hash});
        return kResultOk;
    }

    // Refuses while headers are queued, so that none is left without its done notice; reset()
    // empties the queue first. A lost device can still be closed.
    uint32_t closeNow()
    {
        thread::MutexLock lock(m_impl.mutex);
        if (!m_open) return kResultInvalidHandle;
        if (!m_queue.empty()) return kResultStillPlaying;
        m_open = false;
        std::erase(Self::openList(m_impl), static_cast<Self*>(this));
        return kResultOk;
    }

    // Marks the head done and queues its notice; with the lock held.
    Queued finishHead(std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        // A copy, because pop_front() destroys the entry while callers still need its frame
        // numbers.
        Queued q = m_queue.front();
        m_queue.pop_front();
        header_rules::markDone(q.header);
        // The handler is copied into the notice, as it runs after the lock is gone and the device
        // may have been reopened with another by then.
        notices.push_back({m_handler, q.header});
        return q;
    }

    // Keeps the card, and with it the Impl that m_impl refers to, alive as long as the device. The
    // card holds only bare pointers back, so there is no ownership cycle.
    std::shared_ptr<VirtualSoundCard> m_card;
    VirtualSoundCard::Impl& m_impl;
    const StreamInfo m_info;
    bool m_open GUARDED_BY(m_impl.mutex) = false;
    bool m_lost GUARDED_BY(m_impl.mutex) = false;
    std::function<void(WaveHeader*)> m_handler GUARDED_BY(m_impl.mutex);
    std::deque<Queued> m_queue GUARDED_BY(m_impl.mutex);
};

class VirtualWaveOut final : public VirtualDevice<WaveOut, VirtualWaveOut> {
public:
    VirtualWaveOut(std::shared_ptr<VirtualSoundCard> card, VirtualSoundCard::Impl& impl, StreamInfo info)
        : VirtualDevice(std::move(card), impl, std::move(info))
    {}

    // Hands back blocks still queued, done handlers included, and only then closes, since closing
    // needs an empty queue. On a closed device both calls merely return an error.
    ~VirtualWaveOut() override
    {
        reset();
        closeNow();
    }

    static std::vector<VirtualWaveOut*>& openList(VirtualSoundCard::Impl& impl) REQUIRES(impl.mutex)
    {
        return impl.outputs;
    }

    uint32_t open(const PcmFormat& format, DoneHandler onDone) override
    {
        thread::MutexLock lock(m_impl.mutex);
        const uint32_t r = openFor(format, std::move(onDone));
        if (r == kResultOk) {
            m_paused = false;
            // During a stall the open still succeeds and blocks can be queued, but none plays
            // until releaseStall().
            m_settingUp = m_impl.stallOpens;
        }
        return r;
    }

    void setLostHandler(LostHandler onLost) override
    {
        thread::MutexLock lock(m_impl.mutex);
        m_onLost = std::move(onLost);
    }

    uint32_t write(WaveHeader* h) override
    {
        thread::MutexLock lock(m_impl.mutex);
        // Hashed now, so that checkUntouched() can tell later whether the caller altered the data
        // while it was queued.
        const uint32_t r = enqueue(h, hashBytes(h->lpData, h->dwBufferLength));
        if (r == kResultOk) ++m_impl.written[name()];
        return r;
    }

    uint32_t pause() override { return setPaused(true); }
    uint32_t restart() override { return setPaused(false); }

    // Plays nothing differently; counted, so that tests see who asked.
    void expectSound() override
    {
        thread::MutexLock lock(m_impl.mutex);
        if (m_open) ++m_impl.expected[name()];
    }

    // Returns all blocks at once and lifts a pause. It asks only for an open device, so it also
    // empties the queue of a lost one.
    uint32_t reset() override
    {
        std::vector<Notice> notices;
        {
            thread::MutexLock lock(m_impl.mutex);
            if (!m_open) return kResultInvalidHandle;
            while (!m_queue.empty()) {
                const Queued& head = m_queue.front();
                // Only a block that has begun to play leaves a row, ending at the current frame
                // and flagged true as cut short; blocks that never started leave none.
                if (head.offsetFrames > 0)
                    m_impl.played.push_back({name(), head.header, head.startFrame, m_impl.now, true});
                m_impl.checkUntouched(head);
                finishHead(notices);
            }
            m_paused = false;
        }
        deliver(notices);
        return kResultOk;
    }

    // --- called by the card with its lock held ---------------------------

    bool active() const REQUIRES(m_impl.mutex)
    {
        // An output failing any of these adds nothing to the mix and does not limit the length of
        // a chunk, while its queue stays as it is.
        return m_open && !m_lost && !m_settingUp && !m_paused && !m_queue.empty();
    }
    const std::string& name() const { return m_info.mediaName; }
    bool paused() const REQUIRES(m_impl.mutex) { return m_paused; }
    size_t queued() const REQUIRES(m_impl.mutex) { return m_queue.size(); }
    bool settingUp() const REQUIRES(m_impl.mutex) { return m_open && m_settingUp; }
    // The handler to run once the card's lock is released, if any, with
    // what it is told.
    std::function<void()> markLost() REQUIRES(m_impl.mutex)
    {
        // Read before it is cleared, because the handler is told whether the loss hit an output
        // still being set up.
        const bool setUpFailed = m_settingUp;
        m_settingUp = false;
        // A loss is reported once for each open: an output already lost gives no second handler.
        if (m_lost || !m_open) return {};
        m_lost = true;
        if (!m_onLost) return {};
        return [handler = m_onLost, setUpFailed] { handler(setUpFailed); };
    }
    void finishSetup() REQUIRES(m_impl.mutex) { m_settingUp = false; }

    // Completes heads that hold no whole frame.
    void completeEmpty(std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        while (active() && m_queue.front().frames() == 0) finishPlayed(notices, 0);
    }

    // Needs a non-empty queue, which active() has established where step() calls it.
    uint32_t framesLeftInHead() const REQUIRES(m_impl.mutex)
    {
        const Queued& head = m_queue.front();
        return head.frames() - head.offsetFrames;
    }

    // Plays `count` frames of the head block (count <= framesLeftInHead()).
    void play(uint32_t count, int32_t* mix, int16_t* track, std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        Queued& q = m_queue.front();
        // A block may span several chunks; only the first one sets its start.
        if (q.offsetFrames == 0) q.startFrame = m_impl.now;
        for (uint32_t i = 0; i < count; ++i) {
            const int16_t s = readSample(q.header->lpData, q.offsetFrames + i);
            mix[i] += s;
            track[i] = s;
        }
        q.offsetFrames += count;
        // Has to come last: finishing pops the head, after which q no longer refers to anything.
        if (q.offsetFrames == q.frames()) finishPlayed(notices, count);
    }

private:
    uint32_t setPaused(bool paused)
    {
        thread::MutexLock lock(m_impl.mutex);
        if (uint32_t r = usable()) return r;
        // Only restart() uses up an armed start failure, and only on a usable device; the output
        // then stays paused or playing as it was.
        if (!paused)
            if (const auto code = m_impl.startFault.take()) return *code;
        m_paused = paused;
        return kResultOk;
    }

    // `advance`: frames of this step that the head played, so its end frame
    // lies at the end of the chunk under way.
    void finishPlayed(std::vector<Notice>& notices, uint32_t advance) REQUIRES(m_impl.mutex)
    {
        Queued q = finishHead(notices);
        // An empty block never went through play(), so it starts and ends at the current frame.
        if (q.frames() == 0) q.startFrame = m_impl.now;
        m_impl.played.push_back({name(), q.header, q.startFrame, m_impl.now + advance, false});
        m_impl.checkUntouched(q);
    }

    bool m_paused GUARDED_BY(m_impl.mutex) = false;
    // Opened while opens stall: plays nothing until released.
    bool m_settingUp GUARDED_BY(m_impl.mutex) = false;
    LostHandler m_onLost GUARDED_BY(m_impl.mutex);
};

// ---------------------------------------------------------------------------

class VirtualWaveIn final : public VirtualDevice<WaveIn, VirtualWaveIn> {
public:
    VirtualWaveIn(std::shared_ptr<VirtualSoundCard> card, VirtualSoundCard::Impl& impl, StreamInfo info)
        : VirtualDevice(std::move(card), impl, std::move(info))
    {}

    // Releases the device whatever faults are armed, and unwatched.
    ~VirtualWaveIn() override
    {
        resetNow();
        closeNow();
    }

    static std::vector<VirtualWaveIn*>& openList(VirtualSoundCard::Impl& impl) REQUIRES(impl.mutex)
    {
        return impl.inputs;
    }

    uint32_t open(const PcmFormat& format, FilledHandler onFilled) override
    {
        // Unlike the other calls, this one is reported before it is tried, so failed opens show up
        // too. The text reads like "open 48000/1/16".
        watched("open " + std::to_string(format.sampleRate) + "/" + std::to_string(format.channels) + "/"
                    + std::to_string(format.bitsPerSample),
                0);
        thread::MutexLock lock(m_impl.mutex);
        const uint32_t r = openFor(format, std::move(onFilled));
        // A reopened input captures nothing until start() is called again.
        if (r == kResultOk) m_started = false;
        return r;
    }

    uint32_t addBuffer(WaveHeader* h) override
    {
        return watched("add", locked([&]() REQUIRES(m_impl.mutex) -> uint32_t {
                           const uint32_t r = enqueue(h, 0);
                           // Clears the count of an earlier use; the real figure is set when the
                           // buffer is finished or reset.
                           if (r == kResultOk) h->dwBytesRecorded = 0;
                           return r;
                       }));
    }

    uint32_t start() override
    {
        return watched("start", locked([&]() REQUIRES(m_impl.mutex) -> uint32_t {
                           if (uint32_t r = usable()) return r;
                           if (const auto code = m_impl.captureStartFault.take()) return *code;
                           m_started = true;
                           return kResultOk;
                       }));
    }

    uint32_t reset() override
    {
        // An armed failure skips the reset altogether: buffers stay queued and capture goes on. On
        // a closed device the failure is not used up.
        const uint32_t fault = locked([&]() REQUIRES(m_impl.mutex) -> uint32_t {
            return m_open ? m_impl.captureResetFault.take().value_or(0) : 0;
        });
        return watched("reset", fault ? fault : resetNow());
    }

    // Runs on across resets and reopenings, as nothing sets it back to 0.
    uint64_t lostFrames() const override
    {
        thread::MutexLock lock(m_impl.mutex);
        return m_droppedFrames;
    }

    // --- called by the card with its lock held ---------------------------

    bool capturing() const REQUIRES(m_impl.mutex) { return m_open && !m_lost && m_started; }
    // Inputs have no lost handler; their owner finds out through lost(). Queued buffers stay until
    // reset.
    void markLost() REQUIRES(m_impl.mutex) { m_lost = true; }

    // Frames the head buffer can still take; 0 when no buffer is queued.
    uint32_t room() const REQUIRES(m_impl.mutex)
    {
        if (m_queue.empty()) return 0;
        return m_queue.front().frames() - m_queue.front().offsetFrames;
    }
    // Frames all queued buffers can still take.
    uint64_t queuedRoom() const REQUIRES(m_impl.mutex)
    {
        uint64_t n = 0;
        for (const Queued& q : m_queue) n += q.frames() - q.offsetFrames;
        return n;
    }

    void completeEmpty(std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        while (capturing() && !m_queue.empty() && m_queue.front().frames() == 0) finishFilled(notices);
    }

    // Takes `count` frames (count <= room() unless no buffer is queued).
    void capture(const int16_t* frames, uint32_t count, std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        // With no buffer queued the frames are gone. The card's total counts them once per device,
        // so two inputs both missing 100 frames add 200 to it.
        if (m_queue.empty()) {
            m_impl.droppedInput += count;
            m_droppedFrames += count;
            return;
        }
        Queued& q = m_queue.front();
        for (uint32_t i = 0; i < count; ++i) writeSample(q.header->lpData, q.offsetFrames + i, frames[i]);
        q.offsetFrames += count;
        // Last for the same reason as in the output's play(): it pops the entry q refers to.
        if (q.offsetFrames == q.frames()) finishFilled(notices);
    }

private:
    uint32_t resetNow()
    {
        std::vector<Notice> notices;
        {
            thread::MutexLock lock(m_impl.mutex);
            if (!m_open) return kResultInvalidHandle;
            // Reset also stops capturing; a new start() is needed after it.
            m_started = false;
            while (!m_queue.empty()) {
                // A partly filled buffer goes back with what it holds: 120 captured frames are
                // reported as 240 bytes.
                m_queue.front().header->dwBytesRecorded = m_queue.front().offsetFrames * 2;
                finishHead(notices);
            }
        }
        deliver(notices);
        return kResultOk;
    }

    void finishFilled(std::vector<Notice>& notices) REQUIRES(m_impl.mutex)
    {
        // Set before finishHead() pops the entry. Counted from whole frames, so a 5-byte buffer
        // reports 4 bytes.
        m_queue.front().header->dwBytesRecorded = m_queue.front().frames() * 2;
        finishHead(notices);
    }

    bool m_started GUARDED_BY(m_impl.mutex) = false;
    uint64_t m_droppedFrames GUARDED_BY(m_impl.mutex) = 0;  // this device's share of droppedInput
};

// ---------------------------------------------------------------------------

std::shared_ptr<VirtualSoundCard> VirtualSoundCard::create(uint32_t sampleRate)
{
    // The card must live in a shared_ptr, because each device it makes takes a share through
    // shared_from_this().
    return std::shared_ptr<VirtualSoundCard>(new VirtualSoundCard(sampleRate));
}

VirtualSoundCard::VirtualSoundCard(uint32_t sampleRate) : m_sampleRate(sampleRate), m_impl(std::make_unique<Impl>()) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
VirtualSoundCard::~VirtualSoundCard() = default;

std::unique_ptr<WaveOut> VirtualSoundCard::createWaveOut(const StreamInfo& info)
{
    return std::make_unique<VirtualWaveOut>(shared_from_this(), *m_impl, info);
}

std::unique_ptr<WaveIn> VirtualSoundCard::createWaveIn(const StreamInfo& info)
{
    std::function<void(const std::string&)> watcher;
    {
        thread::MutexLock lock(m_impl->mutex);
        watcher = m_impl->captureWatcher;
    }
    // Reported before the device exists and without the lock. With an empty role the text ends in
    // the slash.
    if (watcher) watcher("create " + info.mediaName + "/" + info.mediaRole);
    return std::make_unique<VirtualWaveIn>(shared_from_this(), *m_impl, info);
}

// Advances in chunks within which no block or buffer ends. With 1000 frames to go, 300 left in an
// output's block and 441 in an input's buffer, the first chunk is 300; if an 800-frame block
// follows, the next is 141. Handlers run after each chunk, so a block written there continues
// without a gap.
void VirtualSoundCard::step(uint64_t frames)
{
    std::vector<Notice> notices;
    std::vector<int32_t> mix;
    std::vector<int16_t> track;
    std::vector<int16_t> input;
    while (frames > 0) {
        {
            Impl& s = *m_impl;
            thread::MutexLock lock(s.mutex);
            for (auto* out : s.outputs) {
                out->underCardLock();
                out->completeEmpty(notices);
            }
            for (auto* in : s.inputs) {
                in->underCardLock();
                in->completeEmpty(notices);
            }
            // Empty blocks were completed, so this round moves no time; the loop comes back after
            // their handlers ran. It also means every active head has at least one frame left
            // below, so the chunk cannot shrink to 0.
            if (!notices.empty()) {
                // Hand these out before time moves on.
            } else {
                uint64_t chunk = frames;
                for (auto* out : s.outputs) {
                    out->underCardLock();
                    if (out->active()) chunk = std::min<uint64_t>(chunk, out->framesLeftInHead());
                }
                for (auto* in : s.inputs) {
                    in->underCardLock();
                    // An input without a buffer does not limit the chunk; it just drops those
                    // frames.
                    if (in->capturing() && in->room() > 0) chunk = std::min<uint64_t>(chunk, in->room());
                }
                const auto n = uint32_t(chunk);

                // Index of the chunk's first frame in the line, and equally in each stream's
                // track.
                const size_t pos = s.line.size();
                mix.assign(n, 0);
                for (auto* out : s.outputs) {
                    out->underCardLock();
                    if (!out->active()) continue;
                    track.assign(n, 0);
                    out->play(n, mix.data(), track.data(), notices);
                    auto& t = s.streamTrack(out->name(), pos + n);
                    std::copy(track.begin(), track.end(), t.begin() + long(pos));
                }
                s.line.resize(pos + n);
                // Only the line is clamped; the tracks keep each stream's samples as written.
                for (uint32_t i = 0; i < n; ++i) s.line[pos + i] = clamp16(mix[i]);

                // Filled after the mix, so that loopback hears a frame in the same instant it is
                // played. Loopback takes precedence over the signal function, which gets the
                // card's frame number and, unlike the handlers, runs with the lock held.
                input.resize(n);
                for (uint32_t i = 0; i < n; ++i)
                    input[i] = s.loopback ? s.line[pos + i] : (s.signal ? s.signal(s.now + i) : int16_t(0));
                for (auto* in : s.inputs) {
                    in->underCardLock();
                    if (in->capturing()) in->capture(input.data(), n, notices);
                }

                // Moves only after playing and capturing, which both take now as the chunk's first
                // frame.
                s.now += n;
                frames -= n;
            }
        }
        deliver(notices);
    }
    // Blocks that end exactly at the last frame stepped are done already;
    // empty heads left at the end are completed at the next step.
}

// Runs until no output is active or maxFrames are used up. Paused, lost or stalled outputs do not
// count as busy, nor do inputs.
void VirtualSoundCard::stepUntilIdle(uint64_t maxFrames)
{
    while (maxFrames > 0) {
        bool busy = false;
        {
            thread::MutexLock lock(m_impl->mutex);
            for (auto* out : m_impl->outputs) {
                out->underCardLock();
                busy = busy || out->active();
            }
        }
        if (!busy) return;
        // Idleness is checked only between these steps, so the clock can run past the last block:
        // a lone 500-frame block still moves it by 1103 if maxFrames allows. A limit of 3000 is
        // spent as 1103, 1103 and 794.
        const uint64_t n = std::min<uint64_t>(maxFrames, 1103);
        step(n);
        maxFrames -= n;
    }
}

uint64_t VirtualSoundCard::now() const
{
    thread::MutexLock lock(m_impl->mutex);
    return m_impl->now;
}

std::vector<VirtualSoundCard::PlayedBlock> VirtualSoundCard::playedBlocks() const
{
    thread::MutexLock lock(m_impl->mutex);
    return m_impl->played;
}

std::vector<VirtualSoundCard::PlayedBlock> VirtualSoundCard::playedBlocks(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    std::vector<PlayedBlock> rows;
    for (const auto& b : m_impl->played)
        if (b.stream == stream) rows.push_back(b);
    return rows;
}

namespace {
// Cuts out the frames from `from` up to now, with silence where the track has ended. With base
// 1000, now 1500 and from 1200 the result has 300 samples starting at index 200; a track of 350
// samples supplies 150 of them and zeros the rest.
std::vector<int16_t> window(const std::vector<int16_t>& track, uint64_t base, uint64_t now, uint64_t from)
{
    // Frames before the last clearRecordings() are gone, so an earlier start moves up to the base
    // and the result gets shorter.
    from = std::max(from, base);
    std::vector<int16_t> out(from < now ? size_t(now - from) : 0, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t k = from - base + i;
        if (k < track.size()) out[i] = track[size_t(k)];
    }
    return out;
}
}  // namespace

std::vector<int16_t> VirtualSoundCard::line(uint64_t from) const
{
    thread::MutexLock lock(m_impl->mutex);
    return window(m_impl->line, m_impl->recordBase, m_impl->now, from);
}

std::vector<int16_t> VirtualSoundCard::streamSignal(const std::string& stream, uint64_t from) const
{
    thread::MutexLock lock(m_impl->mutex);
    auto it = m_impl->streams.find(stream);
    static const std::vector<int16_t> none;
    // A stream that never played reads as silence of the full length, not as an empty result.
    return window(it == m_impl->streams.end() ? none : it->second, m_impl->recordBase, m_impl->now, from);
}

// Drops the sound only: the clock, the list of played blocks and the counters carry on.
void VirtualSoundCard::clearRecordings()
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->line.clear();
    m_impl->streams.clear();
    m_impl->recordBase = m_impl->now;
}

uint64_t VirtualSoundCard::writtenBlocks(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    auto it = m_impl->written.find(stream);
    return it == m_impl->written.end() ? 0 : it->second;
}

uint64_t VirtualSoundCard::expectedSounds(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    auto it = m_impl->expected.find(stream);
    return it == m_impl->expected.end() ? 0 : it->second;
}

// Adds up all open outputs of that name and includes a block that is partly played.
size_t VirtualSoundCard::queuedBlocks(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    size_t n = 0;
    for (auto* out : m_impl->outputs) {
        out->underCardLock();
        if (out->name() == stream) n += out->queued();
    }
    return n;
}

size_t VirtualSoundCard::openOutputs(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    return size_t(std::count_if(m_impl->outputs.begin(), m_impl->outputs.end(),
                                [&](auto* out) { return out->name() == stream; }));
}

// Looks at the first output opened under that name; false if none is open.
bool VirtualSoundCard::isPaused(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    for (auto* out : m_impl->outputs) {
        out->underCardLock();
        if (out->name() == stream) return out->paused();
    }
    return false;
}

uint64_t VirtualSoundCard::rewrittenBlocks() const
{
    thread::MutexLock lock(m_impl->mutex);
    return m_impl->rewritten;
}

void VirtualSoundCard::setInputSignal(std::function<int16_t(uint64_t)> signal)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->signal = std::move(signal);
    // A new signal ends loopback; an empty function means silence.
    m_impl->loopback = false;
}

// The signal function is kept meanwhile, so turning loopback off brings it back.
void VirtualSoundCard::setInputLoopback(bool on)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->loopback = on;
}

uint64_t VirtualSoundCard::droppedInputFrames() const
{
    thread::MutexLock lock(m_impl->mutex);
    return m_impl->droppedInput;
}

// How far the card can step before some capturing input runs out of buffers: with 960 and 480
// frames of room it is 480. The result is 0 both when nothing captures and when a capturing input
// has no room.
uint64_t VirtualSoundCard::captureRoom() const
{
    thread::MutexLock lock(m_impl->mutex);
    std::optional<uint64_t> least;
    for (auto* in : m_impl->inputs) {
        in->underCardLock();
        if (in->capturing()) least = std::min(least.value_or(std::numeric_limits<uint64_t>::max()), in->queuedRoom());
    }
    return least.value_or(0);
}

// Applies to opens of outputs and inputs alike, which share one count.
void VirtualSoundCard::failOpens(uint32_t code, int count)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->openFault.arm(code, count);
}

void VirtualSoundCard::failCaptureStarts(uint32_t code, int count)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->captureStartFault.arm(code, count);
}

void VirtualSoundCard::failCaptureResets(uint32_t code, int count)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->captureResetFault.arm(code, count);
}

void VirtualSoundCard::watchCaptureCalls(std::function<void(const std::string&)> watcher)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->captureWatcher = std::move(watcher);
}

// Marks every open device lost and ends a stall. The handlers run after the lock is released; one
// that tries to reopen at once gets kResultNoDriver, as serverLost is already set.
void VirtualSoundCard::loseServer()
{
    std::vector<std::function<void()>> handlers;
    {
        thread::MutexLock lock(m_impl->mutex);
        m_impl->serverLost = true;
        m_impl->stallOpens = false;
        for (auto* out : m_impl->outputs) {
            out->underCardLock();
            if (auto h = out->markLost()) handlers.push_back(std::move(h));
        }
        for (auto* in : m_impl->inputs) {
            in->underCardLock();
            in->markLost();
        }
    }
    for (auto& h : handlers) h();
}

void VirtualSoundCard::failStarts(uint32_t code, int count)
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->startFault.arm(code, count);
}

// Affects only outputs opened from now on; those already open keep playing.
void VirtualSoundCard::stallOpens()
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->stallOpens = true;
}

// Ends the stall for every output caught in it: success lets the queued blocks play, any other
// result marks the output lost. The code itself is not passed on; the handler only learns that
// setting up failed. The server does not count as lost, so later opens can succeed.
void VirtualSoundCard::releaseStall(uint32_t result)
{
    std::vector<std::function<void()>> handlers;
    {
        thread::MutexLock lock(m_impl->mutex);
        m_impl->stallOpens = false;
        for (auto* out : m_impl->outputs) {
            out->underCardLock();
            // Outputs opened before the stall are not affected by its outcome.
            if (!out->settingUp()) continue;
            if (result == kResultOk)
                out->finishSetup();
            else if (auto h = out->markLost())
                handlers.push_back(std::move(h));
        }
    }
    for (auto& h : handlers) h();
}

size_t VirtualSoundCard::settingUpOutputs(const std::string& stream) const
{
    thread::MutexLock lock(m_impl->mutex);
    return size_t(std::count_if(m_impl->outputs.begin(), m_impl->outputs.end(), [&](auto* out) REQUIRES(m_impl->mutex) {
        out->underCardLock();
        return out->name() == stream && out->settingUp();
    }));
}

// Only lets new opens through. A device lost earlier stays lost until it has been reset if blocks
// are queued, closed and opened again.
void VirtualSoundCard::restoreServer()
{
    thread::MutexLock lock(m_impl->mutex);
    m_impl->serverLost = false;
}

}  // namespace talu::platform::audio
