// SPDX-License-Identifier: Apache-2.0
#include "support/Eventually.h"

#include <QCoreApplication>

#include <thread>

namespace talu::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout, WhileWaiting whileWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        if (whileWaiting == WhileWaiting::ProcessEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace talu::test
