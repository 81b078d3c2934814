// SPDX-License-Identifier: Apache-2.0
#include "console/SoundIntent.h"

#include <QEvent>
#include <QMouseEvent>

namespace talu::console {

namespace {
// Set on the controls watched for a press, so one filter serves both kinds.
constexpr const char* kWatchPress = "taluExpectOnPress";
}  // namespace

SoundIntent::SoundIntent(std::function<void()> expect) : m_expect(std::move(expect))
{
    m_hoverTimer.setInterval(kHoverRenew);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { hoverTick(); });
}

void SoundIntent::watchPresses(QWidget* control)
{
    control->setProperty(kWatchPress, true);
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
        if (watched->property(kWatchPress).toBool() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_expect();
        break;
    case QEvent::Enter:
        if (watched == m_hovered) {
            m_hoverTimer.start();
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

void SoundIntent::hoverTick()
{
    if (m_hoverWanted && m_hoverWanted()) m_expect();
}

}  // namespace talu::console
