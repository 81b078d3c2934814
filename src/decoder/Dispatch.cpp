// SPDX-License-Identifier: Apache-2.0
#include "decoder/Dispatch.h"

#include "decoder/RecordingEvent.h"

namespace talu::decoder {

// Routes events from each line's decoder to the printer, the recorder and the shared command and
// broker. The setters come first, since a LineActions reads the record and silence settings once,
// in its constructor. Decoder events travel through the function emit() returns; recording and
// silence events go through tell(), which prints them and then joins the same path at
// Dispatch::event().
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

std::unique_ptr<LineActions> Dispatch::line(Decoder::Emit print, const EventOrigin& origin)
{
    return std::make_unique<LineActions>(*this, std::move(print), origin);
}

void Dispatch::event(const nlohmann::ordered_json& event)
{
    if (m_exec) m_exec->post(event);
    if (m_mqtt) m_mqtt->post(event);
}

LineActions::LineActions(Dispatch& shared, Decoder::Emit print, const EventOrigin& origin)
    : m_shared(shared), m_print(std::move(print)), m_origin(origin)
{
    if (m_shared.m_record)
        m_recorder = std::make_unique<Recorder>(
            *m_shared.m_record,
            [this](const Event& e) {
                m_recordingOrigin = m_origin;
                return recordingName(e, m_origin);
            },
            [this](const Recording& r) {
                tell(recordingJson(r, m_recordingOrigin), recordingText(r, m_recordingOrigin));
            },
            m_shared.m_report);
    if (m_shared.m_watchSeconds)
        m_watch = std::make_unique<SilenceWatch>(*m_shared.m_watchSeconds, [this](double start, double length) {
            tell(lineSilentJson(start, length, m_origin), lineSilentText(start, length, m_origin));
        });
}

void LineActions::tell(const nlohmann::ordered_json& json, const std::string& text)
{
    m_shared.tell(json, prefixed(m_origin, text));
}

Decoder::Emit LineActions::emit()
{
    // Decided once, when emit() is called, so the actions must be set up by then. With none of
    // them, the plain printer is returned and no JSON is built for each event.
    if (!m_shared.m_exec && !m_shared.m_mqtt && !m_recorder) return m_print;
    return [this](const Event& e) {
        m_print(e);
        if (m_recorder) m_recorder->event(e);
        m_shared.event(toJson(e, m_origin));
    };
}

SampleTap LineActions::tap()
{
    if (!m_recorder && !m_watch) return {};
    // The pointers are tested at each call because end() empties them: a tap still held after that
    // does nothing. It captures this, so it must not outlive the object.
    return [this](double rate, const float* samples, std::size_t count) {
        if (m_recorder) m_recorder->samples(rate, samples, count);
        if (m_watch) m_watch->samples(rate, samples, count);
    };
}

void LineActions::end()
{
    // Finished before it is destroyed, because closing an open recording can still call back into
    // tell(). A second call, as from the destructor, finds null pointers and does nothing.
    if (m_recorder) m_recorder->finish();
    m_recorder.reset();
    m_watch.reset();
}

}  // namespace talu::decoder
