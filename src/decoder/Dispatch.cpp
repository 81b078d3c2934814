// SPDX-License-Identifier: Apache-2.0
#include "decoder/Dispatch.h"

namespace talu::decoder {

Decoder::Emit Dispatch::around(Decoder::Emit print, const EventOrigin& origin)
{
    if (!m_exec && !m_mqtt) return print;
    return [this, print = std::move(print), &origin](const Event& e) {
        print(e);
        event(toJson(e, origin));
    };
}

void Dispatch::event(const nlohmann::ordered_json& event)
{
    if (m_exec) m_exec->post(event);
    if (m_mqtt) m_mqtt->post(event);
}

}  // namespace talu::decoder
