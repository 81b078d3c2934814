// SPDX-License-Identifier: Apache-2.0
#include "console/SoundIntent.h"

#include <QEvent>
#include <QMouseEvent>

namespace talu::console {

// Turns pointer events into early calls of m_expect without ever consuming them. Controls are
// registered once with a condition, and the shared event filter then sends a left press to
// pressed() and lets Enter and Leave run the hover timer, whose ticks ask the hover condition
// again.
SoundIntent::SoundIntent(std::function<void()> expect) : m_expect(std::move(expect))
{
    m_hoverTimer.setInterval(kHoverRenew);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { hoverTick(); });
}

void SoundIntent::watchPresses(QWidget* control, std::function<bool()> sends)
{
    m_pressed[control] = std::move(sends);
    control->installEventFilter(this);
}

void SoundIntent::watchHover(QWidget* control, std::function<bool()> wanted)
{
    m_hovered = control;
    m_hoverWanted = std::move(wanted);
    control->installEventFilter(this);
}

bool SoundIntent::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed(watched);
        break;
    case QEvent::Enter:
        if (watched == m_hovered) {
            m_hoverTimer.start();
            // Asked at once, since the timer first fires a full kHoverRenew after the pointer
            // enters.
            hoverTick();
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (watched == m_hovered) m_hoverTimer.stop();
        break;
    default: break;
    }
    return false;
}

void SoundIntent::pressed(QObject* watched)
{
    const auto it = m_pressed.find(watched);
    // The filter sees a press before the widget can drop it for being disabled, so that is tested
    // here. The hovered control is normally not in the map and ends here too.
    if (it == m_pressed.end() || !static_cast<QWidget*>(watched)->isEnabled()) return;
    if (!it->second || it->second()) m_expect();
}

void SoundIntent::hoverTick()
{
    if (m_hoverWanted && m_hoverWanted()) m_expect();
}

}  // namespace talu::console
