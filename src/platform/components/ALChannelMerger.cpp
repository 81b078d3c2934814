// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALChannelMerger.h"

#include <algorithm>
#include <stdexcept>

namespace talu::platform::components {

// Relays stream notices from the single input pin to the output pin: a start may have its rate
// replaced, a mono 16-bit buffer is copied and forwarded, and other buffers are only counted.
// Delivery reads the format and reuses the copy buffer without a lock.
TALChannelMerger::TALChannelMerger() : m_input(*this)
{
    m_buffer.reserve(m_format.BufferSize);
}

void TALChannelMerger::setAudioFormat(const ChainAudioFormat& format)
{
    // Checked before the assignment, so a rejected format leaves the previous one in force.
    if (format.Channels != 1 || format.Bits != 16)
        throw std::invalid_argument("TALChannelMerger: only one 16-bit channel is supported");
    m_format = format;
    m_buffer.reserve(m_format.BufferSize);
}

InputPin& TALChannelMerger::inputPin(int index)
{
    if (index != 0) throw std::out_of_range("TALChannelMerger: no such input pin");
    return m_input;
}

void TALChannelMerger::onStart(const StreamFormat& format)
{
    // With SampleRate 22050 and an input at 44100, Enabled announces 22050, otherwise 44100;
    // onBuffer() forwards the same samples either way.
    const double rate = m_format.Enabled ? double(m_format.SampleRate) : format.sampleRate;
    m_outputPin.sendStart({rate, m_format.Channels, m_format.Bits});
}

void TALChannelMerger::onBuffer(const StreamBuffer& buffer)
{
    if (!buffer.isInt16() || buffer.channels() != 1) {
        ++m_rejected;
        return;
    }
    const auto samples = buffer.int16();
    m_buffer.assign(samples.begin(), samples.end());  // within the reserved size: no allocation
    // The span refers to m_buffer, which the next input buffer overwrites.
    m_outputPin.sendBuffer(StreamBuffer(std::span<const int16_t>(m_buffer), 1));
}

void TALChannelMerger::onStop()
{
    m_outputPin.sendStop();
}

}  // namespace talu::platform::components
