// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/components/ChainAudioFormat.h"
#include "platform/components/Stream.h"

#include <atomic>
#include <vector>

namespace talu::platform::components {

// Merges its input pins, one per output channel, into one stream on
// outputPin(). Only the single-channel form is built: one input pin whose
// 16-bit mono stream passes through, each buffer copied once into the
// merger's own buffer and sent on at once, on the sender's thread.
//
// Threads: configure before connecting; items may then arrive on any one
// thread at a time (the sender's).
class TALChannelMerger {
public:
    TALChannelMerger();

    TALChannelMerger(const TALChannelMerger&) = delete;
    TALChannelMerger& operator=(const TALChannelMerger&) = delete;

    // Channels must be 1 (std::invalid_argument otherwise). With Enabled
    // false the output's rate follows the input's; with Enabled true it is
    // SampleRate.
    const ChainAudioFormat& AudioFormat() const { return m_format; }
    void setAudioFormat(const ChainAudioFormat& format);

    int inputPinCount() const { return 1; }
    // index 0 only (std::out_of_range otherwise).
    InputPin& inputPin(int index);
    OutputPin& outputPin() { return m_outputPin; }

    // Input buffers that were not mono 16-bit PCM, and so were not passed on.
    uint64_t rejectedBuffers() const { return m_rejected.load(); }

private:
    class Input final : public InputPin {
    public:
        explicit Input(TALChannelMerger& owner) : m_owner(owner) {}
        void streamStart(const StreamFormat& format) override { m_owner.onStart(format); }
        void streamBuffer(const StreamBuffer& buffer) override { m_owner.onBuffer(buffer); }
        void streamStop() override { m_owner.onStop(); }

    private:
        TALChannelMerger& m_owner;
    };

    void onStart(const StreamFormat& format);
    void onBuffer(const StreamBuffer& buffer);
    void onStop();

    ChainAudioFormat m_format;
    Input m_input;
    OutputPin m_outputPin;
    std::vector<int16_t> m_buffer;  // the merged buffer handed on
    std::atomic<uint64_t> m_rejected{0};
};

}  // namespace talu::platform::components
