// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace talu::platform::ui {

namespace {

// Signals cross from handler context to the event loop as single bytes in a pipe. The constructor
// opens the pipe, attaches a notifier and then installs the handler; drain turns the bytes back
// into calls. The descriptors are globals because a signal handler receives no object pointer,
// which is why instances cannot overlap.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 while no instance exists.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;

void onSignalArrived(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; nothing is lost by dropping this.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    // The interrupted code may be about to read errno, which write can change.
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    int fds[2];
    // Non-blocking, so a full pipe cannot stall the handler. A failure throws before any signal's
    // action has changed.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("QuitSignals: no pipe");
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last: a signal arriving at once already finds the write end set.
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions return before the pipe closes, so later signals do not write to a closed
    // descriptor.
    for (int s : kSignals) sigaction(s, &action, nullptr);
    delete m_notifier;
    ::close(g_writeFd);
    ::close(g_readFd);
    g_writeFd = -1;
    g_readFd = -1;
}

void QuitSignals::drain()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(g_readFd, numbers, sizeof numbers);
    // A failed read gives -1 and skips the loop; bytes beyond 16 stay in the pipe and activate the
    // notifier again.
    for (ssize_t i = 0; i < n; ++i) {
        m_received = true;
        if (m_onSignal) m_onSignal(numbers[i]);
    }
}

}  // namespace talu::platform::ui
