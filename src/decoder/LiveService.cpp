// SPDX-License-Identifier: Apache-2.0
#include "decoder/LiveService.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>

namespace talu::decoder {

namespace {

using Clock = std::chrono::system_clock;

// Waits up to a second; true when SIGINT or SIGTERM came meanwhile.
bool stopWithin1s()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    const timespec second{1, 0};
    return sigtimedwait(&set, nullptr, &second) > 0;
}

// Calls the hook at the end of its scope, however the run ended.
struct RunEnd {
    const ServiceHooks& hooks;
    ~RunEnd() { hooks.end(); }
};

// One run. After a loss (`gone` set) the stretch missed is told once capture
// has started again.
void runOnce(const ServiceHooks& hooks, std::optional<Clock::time_point>& gone)
{
    const RunEnd end{hooks};
    std::vector<LiveDevice> devices = hooks.begin();
    if (gone) {
        // Told once, by the first device to start again.
        for (LiveDevice& device : devices)
            device.started = [&hooks, &gone, started = device.started](Clock::time_point t) {
                if (started) started(t);
                if (!gone) return;
                const Clock::time_point since = *gone;
                const double ms = std::chrono::duration<double, std::milli>(t - since).count();
                hooks.tell("the sound server is back; " + lossNotice({0.0, 0, ms}, since));
                gone.reset();
            };
    }
    decodeLive(devices);
}

}  // namespace

void serveLive(const ServiceHooks& hooks)
{
    std::optional<Clock::time_point> gone;  // while the server is waited for
    bool waiting = false;
    for (;;) {
        try {
            runOnce(hooks, gone);
            return;  // a signal ended it
        } catch (const ServerGone&) {
            gone = Clock::now();
            waiting = true;
            hooks.tell(std::string(kServerGoneWords) + "; waiting for it to come back");
        } catch (const InputError&) {
            if (!waiting) throw;  // no server at the start: the caller's error
        }
        if (stopWithin1s()) return;
    }
}

}  // namespace talu::decoder
