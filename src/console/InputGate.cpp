// SPDX-License-Identifier: Apache-2.0
#include "console/InputGate.h"

#include <QCoreApplication>
#include <QEvent>

namespace talu::console {

namespace {
// Withholds mouse, wheel and key events aimed at widgets while at least one hold is open. The
// first hold makes this object an application-wide filter, the filter stores clones in m_held, and
// the release that ends the last hold removes the filter and posts the clones in arrival order.
bool isOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: return true;
    default: return false;
    }
}
}  // namespace

InputGate::InputGate() = default;

InputGate::~InputGate()
{
    if (m_depth > 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void InputGate::hold()
{
    if (m_depth++ == 0 && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void InputGate::release()
{
    // A release without a hold is ignored. With two holds open, the first release takes the depth
    // from 2 to 1 and returns here.
    if (m_depth == 0 || --m_depth > 0) return;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    std::vector<Held> held;
    held.swap(m_held);
    // postEvent takes ownership, hence release(); the clone for a receiver destroyed meanwhile is
    // freed with the vector.
    for (Held& h : held)
        if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

bool InputGate::eventFilter(QObject* watched, QEvent* event)
{
    if (m_depth == 0 || !isOperatorInput(event->type()) || !watched->isWidgetType()) return false;
    m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

}  // namespace talu::console
