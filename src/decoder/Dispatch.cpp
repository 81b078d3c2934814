// SPDX-License-Identifier: Apache-2.0
#include "decoder/Dispatch.h"

#include "decoder/RecordingEvent.h"

namespace talu::decoder {

void Dispatch::setOutput(bool json, std::function<void(const std::string&)> print,
                         std::function<void(const std::string&)> report)
{
    m_json = json;
    m_print = std::move(print);
    m_report = std::move(report);
}

void Dispatch::tell(const nlohmann::ordered_json& json, const std::string& text)
{
    if (m_print) m_print(m_json ? json.dump() : text);
    event(json);
}

Decoder::Emit Dispatch::around(Decoder::Emit print, const EventOrigin& origin)
{
    endInput();
    if (m_record)
        m_recorder = std::make_unique<Recorder>(
            *m_record, [&origin](const Event& e) { return recordingName(e, origin); },
            [this, &origin](const Recording& r) { tell(recordingJson(r, origin), recordingText(r, origin)); },
            m_report);
    if (m_watchSeconds)
        m_watch = std::make_unique<SilenceWatch>(*m_watchSeconds, [this, &origin](double start, double length) {
            tell(lineSilentJson(start, length, origin), lineSilentText(start, length, origin));
        });
    if (!m_exec && !m_mqtt && !m_recorder) return print;
    return [this, print = std::move(print), &origin](const Event& e) {
        print(e);
        if (m_recorder) m_recorder->event(e);
        event(toJson(e, origin));
    };
}

SampleTap Dispatch::tap()
{
    if (!m_recorder && !m_watch) return {};
    return [this](double rate, const float* samples, std::size_t count) {
        if (m_recorder) m_recorder->samples(rate, samples, count);
        if (m_watch) m_watch->samples(rate, samples, count);
    };
}

void Dispatch::endInput()
{
    if (m_recorder) m_recorder->finish();
    m_recorder.reset();
    m_watch.reset();
}

void Dispatch::event(const nlohmann::ordered_json& event)
{
    if (m_exec) m_exec->post(event);
    if (m_mqtt) m_mqtt->post(event);
}

}  // namespace talu::decoder
