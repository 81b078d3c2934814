// SPDX-License-Identifier: Apache-2.0
#include "console/CallStack.h"

#include "console/SentCalls.h"
#include "console/StackText.h"

namespace talu::console {

using std::chrono::system_clock;

// Joins the stack's rows, their window and the line decoder. Sent calls enter the model with both
// the wall clock and the decoder's line position; heard calls arrive through the decoder's
// callback, and one that only marks a sent row is not announced.
CallStack::CallStack(QWidget& console, std::function<void(const StackRow&)> callBack)
    : m_window(m_model, console, [this, callBack = std::move(callBack)](int row) { callBack(m_model.at(row)); }),
      m_decoder(
          [this](const decoder::Event& call, system_clock::time_point start, double line) { heard(call, start, line); })
{}

void CallStack::sent(const decoder::Event& call)
{
    m_model.addSent(call, system_clock::now(), m_decoder.lineSeconds());
}

void CallStack::pilotOn()
{
    // The id is kept so that pilotOff can find the row again, even after newer calls have moved it
    // down.
    m_pilotRow = m_model.addSent(sentPilot(), system_clock::now(), m_decoder.lineSeconds());
}

void CallStack::pilotOff()
{
    if (m_pilotRow) m_model.setSentEnd(*m_pilotRow, m_decoder.lineSeconds());
    m_pilotRow.reset();
}

void CallStack::heard(const decoder::Event& call, system_clock::time_point start, double line)
{
    if (!m_model.addHeard(call, start, line)) m_window.announceHeard(QString::fromStdString(stackCallText(call)));
}

}  // namespace talu::console
