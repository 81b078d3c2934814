// SPDX-License-Identifier: Apache-2.0
#pragma once

// --record: keeps the message that follows a call. From the start of each
// pair, grid or circular call the line is written to a FLAC file until it
// has been silent for a while after the call (or the file has reached its
// longest), then the file is closed and told. Silence is judged against the
// line's own noise floor, so hiss or hum that never stops still ends the
// file, at the latest at its longest.

#include "decoder/Event.h"
#include "decoder/NoiseFloor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace talu::decoder {

struct RecordSettings {
    std::string dir;
    double silenceSeconds = 3.0;  // after the call, this much silence ends the file
    double maxSeconds = 120.0;    // the longest a file gets
};

struct Recording {
    std::string path;
    double startSeconds = 0.0;  // the call's start, from the start of the input
    double lengthSeconds = 0.0;
    EventKind call = EventKind::PairCall;
};

class Recorder {
public:
    // `baseName` names the file of a call (without folder or ".flac");
    // `closed` hears of each file once it is complete; `report` gets a line
    // for a file that could not be written. All on the decoding thread.
    Recorder(RecordSettings settings, std::function<std::string(const Event&)> baseName,
             std::function<void(const Recording&)> closed, std::function<void(const std::string&)> report);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Every sample the decoder hears, before it hears them, at its rate.
    void samples(double rate, const float* data, std::size_t count);
    // Every event the decoder reports.
    void event(const Event& e);
    // The end of input: an open file is closed where the line ended.
    void finish();

private:
    void setRate(double rate);
    void endBlock();
    void open(const Event& e);
    void write(int64_t from, int64_t to);
    void close();

    const RecordSettings m_settings;
    const std::function<std::string(const Event&)> m_baseName;
    const std::function<void(const Recording&)> m_closed;
    const std::function<void(const std::string&)> m_report;

    double m_rate = 0.0;
    std::vector<float> m_history;       // a ring of the last samples, for a call's start
    int64_t m_total = 0;                // samples heard
    std::optional<NoiseFloor> m_floor;  // made with the rate

    sf_private_tag* m_file = nullptr;
    Recording m_open;
    int64_t m_startAt = 0, m_writtenTo = 0, m_callEndAt = 0, m_silentFrames = 0;
};

}  // namespace talu::decoder
