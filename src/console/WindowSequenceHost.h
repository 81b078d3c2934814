// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "console/InputGate.h"
#include "tones/SequenceHost.h"

namespace talu::console {

class TForm1;

// The window side of the call sequences: pumps repaints and other pending
// messages without operator input, holds input back until the sequence
// ends, and writes the main segment display.
class WindowSequenceHost : public tones::SequenceHost {
public:
    explicit WindowSequenceHost(TForm1& form) : m_form(form) {}

    void beginSequence() override;
    void endSequence() override;
    void processMessages() override;
    void setDisplayText(const std::string& text) override;

    // True while a sequence queues its blocks (operator input is held back).
    bool running() const { return m_gate.holding(); }

private:
    TForm1& m_form;
    InputGate m_gate;
};

}  // namespace talu::console
