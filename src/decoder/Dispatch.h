// SPDX-License-Identifier: Apache-2.0
#pragma once

// Everything the program does with an event besides printing it: the
// actions named on the command line, each handed the event's JSON object
// (the same text --json prints) without holding up the decoder.

#include "decoder/Decoder.h"
#include "decoder/EventFormat.h"
#include "decoder/ExecAction.h"
#include "decoder/MqttPublisher.h"

#include <memory>

namespace talu::decoder {

class Dispatch {
public:
    // Takes the command to run for every event (none when empty).
    void setExec(std::unique_ptr<ExecAction> exec) { m_exec = std::move(exec); }
    // Takes the broker to publish every event to (none when empty).
    void setMqtt(std::unique_ptr<MqttPublisher> mqtt) { m_mqtt = std::move(mqtt); }

    // An emitter that prints through `print`, then hands the event on.
    // `origin` is read at each event and must outlive the emitter.
    Decoder::Emit around(Decoder::Emit print, const EventOrigin& origin);

    // Hands one event's JSON to every action; from the decoding thread.
    void event(const nlohmann::ordered_json& event);

private:
    // The broker goes first at the end: its drain is bounded, the
    // command's queue runs to its end.
    std::unique_ptr<ExecAction> m_exec;
    std::unique_ptr<MqttPublisher> m_mqtt;
};

}  // namespace talu::decoder
