// SPDX-License-Identifier: Apache-2.0
#include "platform/components/CoalescedCall.h"

namespace talu::platform::components {

CoalescedCall::CoalescedCall(std::function<void()> run) : m_run(std::move(run))
{
    // Connected here, on the receiving thread: a post only emits, so no
    // functor of ours is built on the posting thread and handed across.
    connect(
        this, &CoalescedCall::due, this,
        [this] {
            // Cleared before the run, so that news arriving while it reads
            // queues a fresh call instead of waiting for the next post.
            m_pending.store(false);
            ++m_calls;
            // The run may destroy this object's owner, and with it this object.
            const std::function<void()> call = m_run;
            call();
        },
        Qt::QueuedConnection);
}

void CoalescedCall::post()
{
    if (m_pending.exchange(true)) return;
    emit due();
}

}  // namespace talu::platform::components
