// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/thread/ThreadSafety.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace talu::platform::components {

// The format a start notice carries.
struct StreamFormat {
    double sampleRate = 0;  // frames per second
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;  // 16 for PCM streams; 64 for streams of doubles

    bool operator==(const StreamFormat&) const = default;
};

// One buffer of a stream: interleaved frames, either signed 16-bit PCM or
// doubles. The memory belongs to the sender and is valid only during the
// delivery; a sink that keeps samples copies them.
class StreamBuffer {
public:
    StreamBuffer(std::span<const int16_t> samples, uint32_t channels) : m_int16(samples), m_channels(channels) {}
    StreamBuffer(std::span<const double> samples, uint32_t channels) : m_doubles(samples), m_channels(channels) {}

    bool isInt16() const { return m_doubles.empty() && !m_int16.empty(); }
    bool isDouble() const { return !m_doubles.empty(); }
    std::span<const int16_t> int16() const { return m_int16; }
    std::span<const double> doubles() const { return m_doubles; }
    uint32_t channels() const { return m_channels; }
    uint32_t frames() const
    {
        if (m_channels == 0) return 0;
        return uint32_t((isDouble() ? m_doubles.size() : m_int16.size()) / m_channels);
    }

private:
    std::span<const int16_t> m_int16;
    std::span<const double> m_doubles;
    uint32_t m_channels = 1;
};

// The receiving end of a connection. Items arrive synchronously on the
// sender's thread, one at a time: a start notice, buffers, a stop notice.
class InputPin {
public:
    virtual ~InputPin() = default;
    virtual void streamStart(const StreamFormat& format) = 0;
    virtual void streamBuffer(const StreamBuffer& buffer) = 0;
    virtual void streamStop() = 0;
};

// The sending end: hands each item to every connected input pin, in the order
// they were connected, and returns when all of them have. Connections are
// made while the graph is built and may be undone at tear-down, also while
// another thread sends; a delivery already under way may still reach a sink
// that was just disconnected, so stop the sender before destroying a sink.
// Sending allocates nothing: connecting and disconnecting replace the list
// of sinks, and a delivery runs over the list it started with.
class OutputPin {
public:
    void connect(InputPin& sink);
    void disconnect(InputPin& sink);
    bool isConnected() const;

    void sendStart(const StreamFormat& format);
    void sendBuffer(const StreamBuffer& buffer);
    // As sendBuffer, but an exception thrown by one sink is caught and
    // dropped and the sinks after it still receive the buffer. Returns how
    // many sinks threw.
    uint32_t sendBufferCatching(const StreamBuffer& buffer);
    void sendStop();

private:
    using Sinks = std::vector<InputPin*>;

    std::shared_ptr<const Sinks> sinks() const EXCLUDES(m_mutex);

    // A leaf: guards the pointer, not the list (a list never changes).
    mutable thread::Mutex m_mutex;
    std::shared_ptr<const Sinks> m_sinks GUARDED_BY(m_mutex) = std::make_shared<const Sinks>();
};

}  // namespace talu::platform::components
