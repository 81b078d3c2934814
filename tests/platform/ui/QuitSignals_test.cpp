// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/QuitSignals.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

using talu::platform::ui::QuitSignals;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// Raises real signals in the test process while a QuitSignals object is alive and checks that its
// callback runs later, from the event loop and on the application's thread, not inside the signal
// handler. Delivery is seen only while events are processed, so each test turns the loop itself.
// The handler lookup shows that destroying the object puts the default action back.
void (*handlerOf(int signal))(int)
{
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(QuitSignals, EachSignalReachesTheUiThreadOnceAndTheDefaultComesBack)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        std::vector<int> seen;
        bool onUiThread = false;
        {
            QuitSignals quit([&](int s) {
                seen.push_back(s);
                onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
            ASSERT_EQ(raise(signal), 0);
            // Still alive: the handler took it, not the default action.
            EXPECT_TRUE(seen.empty()) << "handed on inside the signal handler";
            EXPECT_TRUE(eventually([&] { return !seen.empty(); }, 2s, WhileWaiting::ProcessEvents));
            // Keeps the loop turning after the first call, so a second delivery of the same signal
            // would show up in seen.
            QTest::qWait(20);
            EXPECT_EQ(seen, std::vector<int>{signal});
            EXPECT_TRUE(onUiThread);
            EXPECT_TRUE(quit.received());
        }
        EXPECT_EQ(handlerOf(signal), SIG_DFL);
    }
}

TEST(QuitSignals, SignalsTakenBeforeTheLoopRunsAreAllDelivered)
{
    std::vector<int> seen;
    QuitSignals quit([&](int s) { seen.push_back(s); });
    raise(SIGHUP);
    raise(SIGTERM);
    // Both signals are already taken here, yet received() stays false until one is handed on.
    EXPECT_FALSE(quit.received());
    EXPECT_TRUE(eventually([&] { return seen.size() == 2; }, 2s, WhileWaiting::ProcessEvents));
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGTERM}));
}

}  // namespace
}  // namespace talu::test
