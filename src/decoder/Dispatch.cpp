// SPDX-License-Identifier: Apache-2.0
#include "decoder/Dispatch.h"

#include "decoder/RecordingEvent.h"

namespace talu::decoder {

void Dispatch::setRecord(RecordSettings settings, bool json, std::function<void(const std::string&)> print,
                         std::function<void(const std::string&)> report)
{
    m_record = Record{std::move(settings), json, std::move(print), std::move(report)};
}

Decoder::Emit Dispatch::around(Decoder::Emit print, const EventOrigin& origin)
{
    endInput();
    if (m_record) {
        m_recorder = std::make_unique<Recorder>(
            m_record->settings, [&origin](const Event& e) { return recordingName(e, origin); },
            [this, &origin](const Recording& r) {
                const nlohmann::ordered_json j = recordingJson(r, origin);
                m_record->print(m_record->json ? j.dump() : recordingText(r, origin));
                event(j);
            },
            m_record->report);
    }
    if (!m_exec && !m_mqtt && !m_recorder) return print;
    return [this, print = std::move(print), &origin](const Event& e) {
        print(e);
        if (m_recorder) m_recorder->event(e);
        event(toJson(e, origin));
    };
}

SampleTap Dispatch::tap()
{
    if (!m_recorder) return {};
    return [this](double rate, const float* samples, std::size_t count) { m_recorder->samples(rate, samples, count); };
}

void Dispatch::endInput()
{
    if (m_recorder) m_recorder->finish();
    m_recorder.reset();
}

void Dispatch::event(const nlohmann::ordered_json& event)
{
    if (m_exec) m_exec->post(event);
    if (m_mqtt) m_mqtt->post(event);
}

}  // namespace talu::decoder
