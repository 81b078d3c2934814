// SPDX-License-Identifier: Apache-2.0
#pragma once

// The call stack as the window uses it: the rows, their window "Вызовы" and
// the decoder that names what the line carries. The console tells it what it
// queued; the decoder tells it what the line heard. UI thread only, but for
// the line input, which the capture thread feeds.

#include "console/CallStackModel.h"
#include "console/CallStackWindow.h"
#include "console/LineDecoder.h"

#include <functional>
#include <memory>
#include <optional>

namespace talu::console {

class CallStack {
public:
    // `callBack` sends the call of a heard row again (Enter or a double click
    // on it).
    CallStack(QWidget& console, std::function<void(const StackRow&)> callBack);

    // Connect to the capture's output; stop the capture before destroying this.
    platform::components::InputPin& lineInput() { return m_decoder; }

    // A call the console has just queued.
    void sent(const decoder::Event& call);
    // The pilot keyed / unkeyed: one sent row, heard once the pilot has ended.
    void pilotOn();
    void pilotOff();

    CallStackModel& model() { return m_model; }
    CallStackWindow& window() { return m_window; }
    LineDecoder& lineDecoder() { return m_decoder; }

private:
    void heard(const decoder::Event& call, std::chrono::system_clock::time_point start, double line);

    CallStackModel m_model;
    CallStackWindow m_window;
    std::optional<uint64_t> m_pilotRow;
    // Last: its thread delivers into everything above.
    LineDecoder m_decoder;
};

}  // namespace talu::console
