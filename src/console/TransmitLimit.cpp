// SPDX-License-Identifier: Apache-2.0
#include "console/TransmitLimit.h"

namespace talu::console {

TransmitLimit::TransmitLimit(std::function<void()> expired)
{
    m_timer.setSingleShot(true);
    // The limit is heard as the pilot's length: a coarse timer could be
    // late by a twentieth of it.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, std::move(expired));
}

void TransmitLimit::keyed()
{
    if (m_limit.count() > 0) m_timer.start(m_limit);
}

void TransmitLimit::unkeyed()
{
    m_timer.stop();
}

QString TransmitLimit::message(std::chrono::seconds limit)
{
    return QStringLiteral("Transmission stopped after %1 s (limit)").arg(limit.count());
}

}  // namespace talu::console
