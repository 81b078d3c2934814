// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

namespace talu::platform::components {

// Hands "something new is there" from any thread to the thread this object
// lives on, one call at a time: while a call is queued, further posts only
// add to what it will find. The posting thread never waits for the
// receiving one, and a burst of posts costs the receiver one run.
//
// Make it on the receiving thread (it lives there), as a member of its
// owner declared after everything the call reads: destroying it drops a
// call still queued, and the call may destroy the owner (so it touches
// nothing of this object after running).
class CoalescedCall final : public QObject {
    Q_OBJECT

public:
    explicit CoalescedCall(std::function<void()> run);

    // Any thread. Queues a call unless one is queued already.
    void post();
    // Any thread.
    bool isPending() const { return m_pending.load(); }
    // Calls run so far.
    int calls() const { return m_calls.load(); }

signals:
    // Emitted by post() on the posting thread, received queued here.
    void due();

private:
    std::function<void()> m_run;
    std::atomic<bool> m_pending{false};
    std::atomic<int> m_calls{0};
};

}  // namespace talu::platform::components
