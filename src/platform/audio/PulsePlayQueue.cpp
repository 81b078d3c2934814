// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulsePlayQueue.h"

#include <algorithm>

namespace talu::platform::audio {

// Tracks headers from push() until they are heard. next() only proposes a piece; consumed() then
// advances the position and moves a finished head to the waiting list, stamped with the stream
// position where it ends. takePlayed() releases it once playback reaches that position. The tail
// is rounded down to whole frames.
PulsePlayQueue::PulsePlayQueue(uint32_t frameBytes, uint64_t tailBytes)
    : m_frameBytes(frameBytes ? frameBytes : 1), m_tailBytes(tailBytes / m_frameBytes * m_frameBytes)
{}

uint64_t PulsePlayQueue::playableBytes(const WaveHeader* header) const
{
    return header->dwBufferLength / m_frameBytes * m_frameBytes;
}

void PulsePlayQueue::push(WaveHeader* header)
{
    m_ended = false;
    m_unwritten.push_back(header);
    settleEmptyHeads();
}

PulsePlayQueue::Piece PulsePlayQueue::next(size_t wanted, uint64_t silenceRoom) const
{
    wanted = wanted / m_frameBytes * m_frameBytes;
    if (wanted == 0) return {};
    if (!m_unwritten.empty()) {
        const WaveHeader* head = m_unwritten.front();
        const uint64_t left = playableBytes(head) - m_headOffset;
        return {head->lpData + m_headOffset, size_t(std::min<uint64_t>(wanted, left))};
    }
    // With room 0 and 800 tail bytes left, an ended sound may still write those 800.
    if (m_ended) silenceRoom = std::max(silenceRoom, m_tailLeft);
    const size_t cap = size_t(std::min<uint64_t>(kMaxSilenceBytes, silenceRoom) / m_frameBytes * m_frameBytes);
    // Not bounded by the tail while headers wait.
    if (!m_waiting.empty()) return {nullptr, std::min(wanted, cap)};
    return {nullptr, size_t(std::min<uint64_t>({wanted, cap, m_tailLeft}))};
}

uint64_t PulsePlayQueue::unwrittenBytes() const
{
    // With headers queued the full tail counts, since consuming their bytes resets it.
    uint64_t bytes = m_unwritten.empty() ? m_tailLeft : m_tailBytes;
    for (const WaveHeader* h : m_unwritten) bytes += playableBytes(h);
    return bytes - m_headOffset;
}

void PulsePlayQueue::consumed(size_t bytes)
{
    m_written += bytes;
    if (m_unwritten.empty()) {
        // Silence may exceed the tail while headers wait, so clamp to keep the unsigned count from
        // wrapping.
        m_tailLeft -= std::min<uint64_t>(m_tailLeft, bytes);
        return;
    }
    m_headOffset += bytes;
    // Every real byte restarts the tail: silence must follow the last one.
    m_tailLeft = m_tailBytes;
    // With 4-byte frames a 10-byte header is done at offset 8; if it began at 100, its end is 108.
    if (m_headOffset >= playableBytes(m_unwritten.front())) {
        m_waiting.push_back({m_unwritten.front(), m_written});
        m_unwritten.pop_front();
        m_headOffset = 0;
        // An empty header left at the head would make next() return zero bytes and block those
        // behind it.
        settleEmptyHeads();
    }
}

// A header without a whole frame ends where the stream stands when it
// reaches the head.
void PulsePlayQueue::settleEmptyHeads()
{
    while (!m_unwritten.empty() && m_headOffset == 0 && playableBytes(m_unwritten.front()) == 0) {
        m_waiting.push_back({m_unwritten.front(), m_written});
        m_unwritten.pop_front();
    }
}

void PulsePlayQueue::takePlayed(uint64_t playedBytes, std::vector<WaveHeader*>& out)
{
    // End positions never decrease along the queue, so checking the front is enough.
    while (!m_waiting.empty() && m_waiting.front().endBytes <= playedBytes) {
        out.push_back(m_waiting.front().header);
        m_waiting.pop_front();
    }
}

void PulsePlayQueue::takeAll(std::vector<WaveHeader*>& out)
{
    for (const auto& w : m_waiting) out.push_back(w.header);
    for (auto* h : m_unwritten) out.push_back(h);
    m_waiting.clear();
    m_unwritten.clear();
    // m_written stays, as positions count from open.
    m_headOffset = 0;
    m_tailLeft = 0;
}

}  // namespace talu::platform::audio
