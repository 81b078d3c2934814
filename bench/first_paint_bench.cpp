// SPDX-License-Identifier: Apache-2.0
// Time from the start of the console to its first paint on an X server:
// starts the program (argv[1]) several times on $DISPLAY and, for each run,
// times from the fork to the moment the window shows a pixel of its own
// picture (the spectrum scope's background colour at a fixed place). The
// window is found by its MapNotify on the root window; its pixels are read
// back every half millisecond. Prints each run and the median. Needs a sound
// server for the console to start (scripts/measure-console.sh provides one).
//
//   first_paint_bench PROGRAM [runs]
#include "support/Eventually.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Inside the spectrum scope (client 2, 0, 311 x 169), clear of its grid.
constexpr int kProbeX = 9, kProbeY = 7;
constexpr unsigned long kMoneyGreen = 0xC0DCC0;

// The child's environment is made before the fork: between fork and exec
// only async-signal-safe calls are allowed, and setenv is none.
pid_t startProgram(const char* program)
{
    std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 16) != "QT_QPA_PLATFORM=") env.emplace_back(*e);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execle(program, program, static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    return pid;
}

std::optional<Window> waitForMap(Display* d, std::chrono::milliseconds timeout)
{
    std::optional<Window> mapped;
    talu::test::eventually(
        [&] {
            while (!mapped && XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == MapNotify) mapped = e.xmap.window;
            }
            return mapped.has_value();
        },
        timeout, talu::test::WhileWaiting::Sleep, 100us);
    return mapped;
}

bool showsPicture(Display* d, Window w)
{
    XImage* image = XGetImage(d, w, kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool painted = (XGetPixel(image, 0, 0) & 0xFFFFFF) == kMoneyGreen;
    XDestroyImage(image);
    return painted;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Seconds from fork to first paint, or nullopt within 10 s.
std::optional<double> oneRun(Display* d, const char* program)
{
    XSync(d, True);  // drops the events of earlier runs
    const auto start = Clock::now();
    const pid_t pid = startProgram(program);
    const auto deadline = start + 10s;
    const auto left = [&] { return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()); };
    std::optional<double> seconds;
    if (const auto w = waitForMap(d, left())) {
        if (talu::test::eventually([&] { return showsPicture(d, *w); }, left(), talu::test::WhileWaiting::Sleep, 500us))
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);  // the window may go while it is read
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto t = oneRun(d, argv[1]);
        if (!t) {
            std::fprintf(stderr, "run %d: no painted window within 10 s\n", r + 1);
            return 1;
        }
        times.push_back(*t);
    }
    std::printf("start to first paint, %d runs:", runs);
    for (double t : times) std::printf(" %.3f", t);
    std::sort(times.begin(), times.end());
    std::printf(" s; median %.3f s (target 0.1 s or less)\n", times[times.size() / 2]);
    XCloseDisplay(d);
    return 0;
}
