// SPDX-License-Identifier: Apache-2.0
#include "support/Eventually.h"

#include <QCoreApplication>

#include <thread>

namespace talu::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout, WhileWaiting whileWaiting,
                std::chrono::microseconds every)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken before the look, so the last look comes after the deadline.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (whileWaiting == WhileWaiting::ProcessEvents) QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (condition()) return true;
        if (late) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace talu::test
