// SPDX-License-Identifier: Apache-2.0
#include "console/WindowSequenceHost.h"

#include "console/Unit4.h"

#include <QCoreApplication>

namespace talu::console {

// Links a call sequence to the window through an input gate, the Qt event loop and a display
// label.
void WindowSequenceHost::beginSequence()
{
    m_gate.hold();
}

void WindowSequenceHost::endSequence()
{
    m_gate.release();
}

void WindowSequenceHost::processMessages()
{
    // Operator events stay queued in Qt and are delivered later.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WindowSequenceHost::setDisplayText(const std::string& text)
{
    m_form.ILSegmentText1->setText(QString::fromStdString(text));
}

}  // namespace talu::console
