// SPDX-License-Identifier: Apache-2.0
#pragma once

// The header bookkeeping every device follows (see WaveOut.h / WaveIn.h):
// which calls are allowed in which state, and the flags each one leaves.

#include "platform/audio/PcmFormat.h"
#include "platform/audio/WaveHeader.h"

namespace talu::platform::audio::header_rules {

inline uint32_t usable(bool open, bool lost)
{
    if (!open) return kResultInvalidHandle;
    if (lost) return kResultNoDriver;
    return kResultOk;
}

inline uint32_t prepare(bool open, bool lost, WaveHeader* h)
{
    if (const uint32_t r = usable(open, lost)) return r;
    h->dwFlags |= kHeaderPrepared;
    return kResultOk;
}

inline uint32_t unprepare(bool open, WaveHeader* h)
{
    if (!open) return kResultInvalidHandle;
    if (h->dwFlags & kHeaderInQueue) return kResultStillPlaying;
    h->dwFlags &= ~kHeaderPrepared;
    return kResultOk;
}

// Checks that a header may be queued and marks it queued.
inline uint32_t enqueue(bool open, bool lost, WaveHeader* h)
{
    if (const uint32_t r = usable(open, lost)) return r;
    if (!(h->dwFlags & kHeaderPrepared)) return kResultUnprepared;
    if (h->dwFlags & kHeaderInQueue) return kResultStillPlaying;
    h->dwFlags = (h->dwFlags & ~kHeaderDone) | kHeaderInQueue;
    return kResultOk;
}

inline void markDone(WaveHeader* h)
{
    h->dwFlags = (h->dwFlags & ~kHeaderInQueue) | kHeaderDone;
}

}  // namespace talu::platform::audio::header_rules
