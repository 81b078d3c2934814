// SPDX-License-Identifier: Apache-2.0
#pragma once

// Threads the program starts for its actions leave the signals sent to the
// process to the main thread (live capture waits for SIGINT and SIGTERM
// there), and never die of SIGPIPE. A thread inherits the mask of the one
// that starts it, so start them inside a BlockedSignals scope.

#include <csignal>
#include <pthread.h>

namespace talu::decoder {

// Blocks every signal but the faults for its scope, in the calling thread.
class BlockedSignals {
public:
    BlockedSignals()
    {
        sigset_t all;
        sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, fault);
        pthread_sigmask(SIG_BLOCK, &all, &m_before);
    }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t m_before{};
};

}  // namespace talu::decoder
