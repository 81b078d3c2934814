// SPDX-License-Identifier: Apache-2.0
#include "decoder/SilenceWatch.h"

#include "decoder/RecordingEvent.h"

#include <cmath>
#include <cstdio>

namespace talu::decoder {

// Adds up consecutive silent blocks, as NoiseFloor judges them, and calls back once when the run
// reaches the limit. A block with signal clears both the count and the told flag, which readies
// the watch for the next stretch. The two functions at the end turn the reported start and length
// into an event, with the place written by placedEvent() and placedText().
SilenceWatch::SilenceWatch(double seconds, std::function<void(double, double)> silent)
    : m_seconds(seconds), m_silent(std::move(silent))
{}

void SilenceWatch::samples(double rate, const float* data, std::size_t count)
{
    if (rate != m_rate) {
        m_rate = rate;
        m_floor.emplace(rate);
    }
    for (std::size_t i = 0; i < count; ++i) {
        ++m_total;
        if (!m_floor->push(data[i])) continue;
        if (!m_floor->blockSilent()) {
            m_silentFrames = 0;
            m_told = false;
            continue;
        }
        m_silentFrames += int64_t(m_floor->blockFrames());
        // Tested at block ends only, so the length told can exceed the limit by a part of a block.
        if (!m_told && double(m_silentFrames) >= m_seconds * m_rate) {
            m_told = true;
            // The start is reckoned back from now: at 8000 Hz, 80000 samples heard with the last
            // 24000 silent gives a start of 7 s and a length of 3 s.
            m_silent(double(m_total - m_silentFrames) / m_rate, double(m_silentFrames) / m_rate);
        }
    }
}

nlohmann::ordered_json lineSilentJson(double startSeconds, double silentSeconds, const EventOrigin& origin)
{
    nlohmann::ordered_json j = placedEvent(kLineSilentKind, startSeconds, origin);
    j["silent_s"] = std::round(silentSeconds * 1000.0) / 1000.0;
    return j;
}

std::string lineSilentText(double startSeconds, double silentSeconds, const EventOrigin& origin)
{
    char length[32];
    std::snprintf(length, sizeof length, "for %.1f s", silentSeconds);
    return placedText(startSeconds, origin) + "  " + kLineSilentKind + "  " + length;
}

}  // namespace talu::decoder
