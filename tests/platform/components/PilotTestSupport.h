// SPDX-License-Identifier: Apache-2.0
#pragma once

// Fixtures shared by the pilot chain's tests: a sink that records what
// reaches it, and a sound backend that wraps the virtual card to log device
// calls (with the calling thread) and to fail chosen calls.

#include "platform/audio/SoundBackend.h"
#include "platform/audio/VirtualSoundCard.h"
#include "platform/components/Stream.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {

// Records both ends of a playback chain so that a test can compare them: the stream deliveries
// that reach a sink and the device calls that reach the card. LoggingBackend wraps the outputs its
// card creates in LoggingWaveOut, which reports to the backend's enter() before it forwards a
// call, so log and injected failures live in one place for all outputs. Sink and backend each
// guard their records with a mutex and hand out copies, so a test may read while another thread
// delivers.
class RecordingSink final : public platform::components::InputPin {
public:
    // format is filled for Start alone; samples, channels and data for Buffer alone. The thread is
    // set for all three kinds.
    struct Item {
        enum Kind { Start, Buffer, Stop } kind;
        platform::components::StreamFormat format;
        std::vector<int16_t> samples;
        uint32_t channels = 0;
        const int16_t* data = nullptr;  // the sender's memory, identity only
        std::thread::id thread;
    };

    // Runs inside streamBuffer(), after the buffer was recorded.
    std::function<void(size_t bufferIndex)> onBuffer;

    void streamStart(const platform::components::StreamFormat& format) override
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back({Item::Start, format, {}, 0, nullptr, std::this_thread::get_id()});
    }
    void streamBuffer(const platform::components::StreamBuffer& buffer) override
    {
        size_t index;
        {
            std::lock_guard lock(m_mutex);
            auto s = buffer.int16();
            // The samples are copied, so a recorded item stays valid after the sender reuses its
            // memory.
            m_items.push_back(
                {Item::Buffer, {}, {s.begin(), s.end()}, buffer.channels(), s.data(), std::this_thread::get_id()});
            // Taken under the same lock as the push, so the index is also the item's position in
            // buffers(): the first buffer gets 0, and starts and stops don't count.
            index = m_buffers++;
        }
        // Called with the lock released, because std::mutex is not recursive: a callback that
        // calls items(), buffers() or count() would deadlock otherwise. The function object itself
        // is read without the lock, so set it before another thread starts sending.
        if (onBuffer) onBuffer(index);
    }
    void streamStop() override
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back({Item::Stop, {}, {}, 0, nullptr, std::this_thread::get_id()});
    }

    std::vector<Item> items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    std::vector<Item> buffers() const
    {
        std::vector<Item> out;
        // The loop keeps the copy returned by items() alive until it ends, so the lock is not held
        // while filtering.
        for (auto& i : items())
            if (i.kind == Item::Buffer) out.push_back(i);
        return out;
    }
    size_t count(Item::Kind kind) const
    {
        size_t n = 0;
        for (auto& i : items()) n += i.kind == kind;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;
    size_t m_buffers = 0;
};

// A device call as the wrapped backend saw it.
struct DeviceCall {
    std::string name;  // "open", "prepare", "write", "pause", "restart", "reset", "unprepare", "close", "soundEnds"
    std::thread::id thread;
};

class LoggingBackend final : public platform::audio::SoundBackend {
public:
    explicit LoggingBackend(std::shared_ptr<platform::audio::VirtualSoundCard> card) : m_card(std::move(card)) {}

    std::unique_ptr<platform::audio::WaveOut> createWaveOut(const platform::audio::StreamInfo& info) override;
    std::unique_ptr<platform::audio::WaveIn> createWaveIn(const platform::audio::StreamInfo& info) override
    {
        // Inputs come straight from the card: their calls are neither logged nor failed.
        return m_card->createWaveIn(info);
    }

    // The next call with this name returns `code` instead of reaching the card.
    void failNext(const std::string& call, uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        // Failures queue up: failNext("write", 5) then failNext("write", 7) makes two writes
        // return 5 and 7, and the third reaches the card. An entry waits until a call with exactly
        // that name comes.
        m_failures.push_back({call, code});
    }
    std::vector<DeviceCall> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (auto& c : calls()) names.push_back(c.name);
        return names;
    }
    void clearCalls()
    {
        // Pending failures stay queued; just the log is emptied.
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    // Logs the call; returns the injected failure, if any.
    std::optional<uint32_t> enter(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        // Logged before the failure lookup, so a call that is made to fail still shows up in
        // calls().
        m_calls.push_back({call, std::this_thread::get_id()});
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
            if (it->first == call) {
                const uint32_t code = it->second;
                // Erasing invalidates the iterator, which is harmless as the loop is left at once.
                m_failures.erase(it);
                return code;
            }
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<platform::audio::VirtualSoundCard> m_card;
    mutable std::mutex m_mutex;
    std::vector<DeviceCall> m_calls;
    std::vector<std::pair<std::string, uint32_t>> m_failures;
};

// One logged output. It keeps a reference to the backend, which must therefore outlive it.
class LoggingWaveOut final : public platform::audio::WaveOut {
public:
    LoggingWaveOut(LoggingBackend& log, std::unique_ptr<platform::audio::WaveOut> inner)
        : m_log(log), m_inner(std::move(inner))
    {}

    uint32_t open(const platform::audio::PcmFormat& f, DoneHandler onDone) override
    {
        // Tests whether a failure is present, not its value: an injected code of 0 also keeps the
        // call from the card. The inner output then never receives onDone.
        if (auto r = m_log.enter("open")) return *r;
        return m_inner->open(f, std::move(onDone));
    }
    uint32_t prepare(platform::audio::WaveHeader* h) override
    {
        return call("prepare", [&] { return m_inner->prepare(h); });
    }
    uint32_t unprepare(platform::audio::WaveHeader* h) override
    {
        return call("unprepare", [&] { return m_inner->unprepare(h); });
    }
    uint32_t write(platform::audio::WaveHeader* h) override
    {
        return call("write", [&] { return m_inner->write(h); });
    }
    // clang-format off
    uint32_t pause() override { return call("pause", [&] { return m_inner->pause(); }); }
    uint32_t restart() override { return call("restart", [&] { return m_inner->restart(); }); }
    // clang-format on
    // A failed reset still hands the queue back, as a failing server would.
    uint32_t reset() override
    {
        // The injected code replaces the result but not the reset itself, unlike in call().
        auto r = m_log.enter("reset");
        const uint32_t real = m_inner->reset();
        return r ? *r : real;
    }
    uint32_t close() override
    {
        return call("close", [&] { return m_inner->close(); });
    }
    void soundEnds() override
    {
        // There is no result to replace, so a failure queued under this name is used up without
        // effect.
        m_log.enter("soundEnds");
        m_inner->soundEnds();
    }
    // State queries stay out of the log, so polling them does not disturb an expected call
    // sequence.
    bool isOpen() const override { return m_inner->isOpen(); }
    bool lost() const override { return m_inner->lost(); }

private:
    template <typename F>
    uint32_t call(const char* name, F&& f)
    {
        if (auto r = m_log.enter(name)) return *r;
        return f();
    }

    LoggingBackend& m_log;
    std::unique_ptr<platform::audio::WaveOut> m_inner;
};

// Defined down here because make_unique needs the complete LoggingWaveOut; inline because several
// test files may include the header.
inline std::unique_ptr<platform::audio::WaveOut> LoggingBackend::createWaveOut(const platform::audio::StreamInfo& info)
{
    return std::make_unique<LoggingWaveOut>(*this, m_card->createWaveOut(info));
}

// 16-bit samples as the device sees them.
inline std::vector<int16_t> ramp(size_t frames, int16_t first = 1)
{
    std::vector<int16_t> v(frames);
    // Repeats every 1000 frames: with first = 1, frame 999 holds 1000 and frame 1000 holds 1
    // again. Values fit int16_t as long as first is at most 31768.
    for (size_t i = 0; i < frames; ++i) v[i] = int16_t(first + int(i % 1000));
    return v;
}

}  // namespace talu::test
