// SPDX-License-Identifier: Apache-2.0
#pragma once

// Everything the program does with an event besides printing it: the
// actions named on the command line, each handed the event's JSON object
// (the same text --json prints) without holding up the decoder, and, line by
// line, the recordings of the messages after calls and the silence watch,
// whose own events are printed and handed on in the same way.

#include "decoder/Decoder.h"
#include "decoder/EventFormat.h"
#include "decoder/ExecAction.h"
#include "decoder/MqttPublisher.h"
#include "decoder/Recorder.h"
#include "decoder/SampleTap.h"
#include "decoder/SilenceWatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talu::decoder {

class LineActions;

// What every line shares: the command, the broker and the output. Used from
// the decoding thread only.
class Dispatch {
public:
    // Takes the command to run for every event (none when empty).
    void setExec(std::unique_ptr<ExecAction> exec) { m_exec = std::move(exec); }
    // Takes the broker to publish every event to (none when empty).
    void setMqtt(std::unique_ptr<MqttPublisher> mqtt) { m_mqtt = std::move(mqtt); }
    // How the program's own events (recording, line-silent) are printed:
    // `print` writes one output line, as text or JSON by `json`; `report`
    // one error line.
    void setOutput(bool json, std::function<void(const std::string&)> print,
                   std::function<void(const std::string&)> report);
    // Records the message after every call.
    void setRecord(RecordSettings settings) { m_record = std::move(settings); }
    // Tells a line silent for this long, once a stretch.
    void setWatchSilence(double seconds) { m_watchSeconds = seconds; }

    Dispatch() = default;
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // The actions of one line, whose events `print` prints. `origin` is read
    // at each event and must outlive the result; so must this Dispatch.
    std::unique_ptr<LineActions> line(Decoder::Emit print, const EventOrigin& origin);

    // Hands one event's JSON to every action; from the decoding thread.
    void event(const nlohmann::ordered_json& event);

private:
    friend class LineActions;

    // Prints one of the program's own events and hands it on.
    void tell(const nlohmann::ordered_json& json, const std::string& text);

    bool m_json = false;
    std::function<void(const std::string&)> m_print, m_report;
    std::optional<RecordSettings> m_record;
    std::optional<double> m_watchSeconds;
    // The broker goes first at the end: its drain is bounded, the
    // command's queue runs to its end.
    std::unique_ptr<ExecAction> m_exec;
    std::unique_ptr<MqttPublisher> m_mqtt;
};

// One line's own actions: the recording of its messages and the watch on
// its silence; every event is printed, then handed to what all lines share.
class LineActions {
public:
    LineActions(Dispatch& shared, Decoder::Emit print, const EventOrigin& origin);
    ~LineActions() { end(); }
    LineActions(const LineActions&) = delete;
    LineActions& operator=(const LineActions&) = delete;

    // What the line's decoder reports to.
    Decoder::Emit emit();
    // What the input hands on besides the decoder (empty unless recording
    // or watching).
    SampleTap tap();
    // The line's input has ended: a recording still open is closed and told.
    void end();

private:
    void tell(const nlohmann::ordered_json& json, const std::string& text);

    Dispatch& m_shared;
    const Decoder::Emit m_print;
    const EventOrigin& m_origin;
    // The origin as it was when the open recording began: a live line's
    // anchor may move before it closes, and its event keeps its call's time.
    EventOrigin m_recordingOrigin;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<SilenceWatch> m_watch;
};

}  // namespace talu::decoder
