// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the live line's first sample lies on the wall clock, kept true for
// as long as the line runs. A sound card's clock runs a little fast or slow
// against the wall clock (tens of ppm, more under load on some servers), so
// counting samples alone puts event times seconds off after a day. Each
// buffer arrives a little after its last sample was captured, never before:
// the least delayed arrivals of the last several seconds tell where the
// line's time zero sits now, to within a few ms.

#include <chrono>
#include <optional>

namespace talu::decoder {

class LineClock {
public:
    using Time = std::chrono::system_clock::time_point;

    // Arrivals older than two windows no longer count: the anchor follows a
    // clock that runs off by 100 ppm to within 2 ms.
    static constexpr std::chrono::seconds kWindow{8};
    // The anchor is moved only by at least this much.
    static constexpr std::chrono::microseconds kStep{500};

    // A buffer whose last sample lies `lineSeconds` into the line (lost
    // stretches counted) arrived at `arrival`. Returns the new wall-clock
    // time of the first sample when the anchor moved (the first call always
    // does), nothing otherwise.
    std::optional<Time> arrived(double lineSeconds, Time arrival);

    // The wall-clock time of the first sample as last returned.
    Time origin() const { return m_origin; }

private:
    bool m_started = false;
    Time m_origin{};
    Time m_windowStart{};
    Time m_best{};      // the earliest origin the arrivals of this window allow
    Time m_lastBest{};  // that of the window before
};

}  // namespace talu::decoder
