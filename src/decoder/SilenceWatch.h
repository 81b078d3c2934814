// SPDX-License-Identifier: Apache-2.0
#pragma once

// --watch-silence: tells once when the line has carried nothing above its
// own noise floor for a while (a cable pulled, a radio off, a muted
// source), and again only after signal has come back and gone again.

#include "decoder/EventFormat.h"
#include "decoder/NoiseFloor.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talu::decoder {

inline constexpr const char* kLineSilentKind = "line-silent";

class SilenceWatch {
public:
    // `silent` gets the start of the silent stretch and its length so far,
    // in seconds of input; on the decoding thread.
    SilenceWatch(double seconds, std::function<void(double startSeconds, double silentSeconds)> silent);

    // Every sample the decoder hears, at its rate.
    void samples(double rate, const float* data, std::size_t count);

private:
    const double m_seconds;
    const std::function<void(double, double)> m_silent;
    std::optional<NoiseFloor> m_floor;
    double m_rate = 0.0;
    int64_t m_total = 0;
    int64_t m_silentFrames = 0;
    bool m_told = false;
};

// {"kind":"line-silent", time or file and offset of the stretch's start, "silent_s": …}
nlohmann::ordered_json lineSilentJson(double startSeconds, double silentSeconds, const EventOrigin& origin);
// "14:05:01.123  line-silent  for 1800.0 s"
std::string lineSilentText(double startSeconds, double silentSeconds, const EventOrigin& origin);

}  // namespace talu::decoder
