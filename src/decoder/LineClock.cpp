// SPDX-License-Identifier: Apache-2.0
#include "decoder/LineClock.h"

#include <algorithm>

namespace talu::decoder {

std::optional<LineClock::Time> LineClock::arrived(double lineSeconds, Time arrival)
{
    const Time candidate = arrival
                           - std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(lineSeconds));
    if (!m_started) {
        m_started = true;
        m_origin = m_best = m_lastBest = candidate;
        m_windowStart = arrival;
        return m_origin;
    }
    // A wall clock set back (or a window gone by) starts the next window.
    if (arrival - m_windowStart >= kWindow || arrival < m_windowStart) {
        m_lastBest = m_best;
        m_best = candidate;
        m_windowStart = arrival;
    } else {
        m_best = std::min(m_best, candidate);
    }
    const Time estimate = std::min(m_best, m_lastBest);
    if (estimate - m_origin < kStep && m_origin - estimate < kStep) return std::nullopt;
    m_origin = estimate;
    return m_origin;
}

}  // namespace talu::decoder
