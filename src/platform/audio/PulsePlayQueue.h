// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveHeader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace talu::platform::audio {

// The play queue of one output stream, kept on our side of the server: the
// headers not yet handed over (and how much of the head is handed over), the
// headers handed over whole that wait to be heard, and the silence that
// follows the last one so that it plays whole.
//
// Positions are bytes of the stream as we wrote it, counted from 0 at open;
// the owner maps them to the server's indexes. Only whole frames of a header
// are played (a trailing partial frame is dropped). Not thread-safe: the
// owner guards it (PulseWaveOut: the mainloop lock).
class PulsePlayQueue {
public:
    // A piece to hand to the server next: `data` null means silence.
    struct Piece {
        const char* data = nullptr;
        size_t bytes = 0;
    };

    // Silence pieces are at most this long, so a caller can keep one buffer
    // of zeros for them.
    static constexpr size_t kMaxSilenceBytes = 4096;

    // frameBytes > 0; tailBytes: the silence written after the last header
    // once every header has been heard (more is written while some still
    // wait to be heard, so that the stream clock runs on past their end).
    PulsePlayQueue(uint32_t frameBytes, uint64_t tailBytes);

    // Starts a new sound if the last one was ended.
    void push(WaveHeader* header);
    // Nothing more comes for now: the tail may follow the last header at
    // once, whatever room next() is given, since no sound can land behind
    // it. More silence than the tail is still held to the room.
    void endSound() { m_ended = true; }

    // What to write for a request of `wanted` bytes: a piece of the head
    // header, silence, or nothing (bytes 0). Never more than wanted, always
    // whole frames. Silence is never more than `silenceRoom` either: the
    // owner holds it back while the server still has sound in hand, so that
    // sound written later is not played after silence that was not needed.
    Piece next(size_t wanted, uint64_t silenceRoom = UINT64_MAX) const;
    // The server took the piece last returned by next() (`bytes` of it).
    void consumed(size_t bytes);

    uint64_t writtenBytes() const { return m_written; }
    // What is left to write of the headers, and the tail behind them.
    uint64_t unwrittenBytes() const;

    // Moves every waiting header that ends at or before `playedBytes` to
    // `out`, in queue order.
    void takePlayed(uint64_t playedBytes, std::vector<WaveHeader*>& out);
    // Moves every header still held to `out`, in queue order, and cancels
    // the tail: nothing is left to write.
    void takeAll(std::vector<WaveHeader*>& out);

    bool empty() const { return m_unwritten.empty() && m_waiting.empty(); }
    bool hasUnwritten() const { return !m_unwritten.empty(); }
    bool hasWaiting() const { return !m_waiting.empty(); }

private:
    struct Waiting {
        WaveHeader* header;
        uint64_t endBytes;
    };

    uint64_t playableBytes(const WaveHeader* header) const;
    void settleEmptyHeads();

    uint32_t m_frameBytes;
    uint64_t m_tailBytes;
    uint64_t m_tailLeft = 0;
    uint64_t m_written = 0;
    uint64_t m_headOffset = 0;
    bool m_ended = false;
    std::deque<WaveHeader*> m_unwritten;
    std::deque<Waiting> m_waiting;
};

}  // namespace talu::platform::audio
