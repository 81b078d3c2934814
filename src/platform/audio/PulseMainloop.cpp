// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseMainloop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace talu::platform::audio {

namespace {

void wakeWaiters(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

PulseMainloop::PulseMainloop()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return;
    pa_threaded_mainloop_set_name(m_loop, "talu-pulse");
    m_running = pa_threaded_mainloop_start(m_loop) == 0;
}

PulseMainloop::~PulseMainloop()
{
    if (!m_loop) return;
    // Stop without the lock: it joins the loop thread.
    if (m_running) pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

pa_mainloop_api* PulseMainloop::api() const
{
    return pa_threaded_mainloop_get_api(m_loop);
}

bool PulseMainloop::inLoopThread() const
{
    return m_loop && pa_threaded_mainloop_in_thread(m_loop);
}

void PulseMainloop::signal() const
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

bool PulseMainloop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    if (done()) return true;
    if (!m_running || inLoopThread()) return false;

    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC;
    // A timer on the loop itself wakes us at the deadline, so the wait ends
    // even when the server never answers. It runs on the wall clock, so it is
    // set again after every wake-up from the monotonic deadline.
    pa_time_event* timer = nullptr;
    for (pa_usec_t now = pa_rtclock_now(); !done() && now < deadline; now = pa_rtclock_now()) {
        struct timeval tv;
        pa_timeval_add(pa_gettimeofday(&tv), deadline - now);
        if (timer)
            api()->time_restart(timer, &tv);
        else
            timer = api()->time_new(api(), &tv, wakeWaiters, m_loop);
        pa_threaded_mainloop_wait(m_loop);
    }
    if (timer) api()->time_free(timer);
    return done();
}

MainloopLock::MainloopLock(const PulseMainloop& loop) : m_loop(loop.handle()), m_locked(m_loop && !loop.inLoopThread())
{
    if (m_locked) pa_threaded_mainloop_lock(m_loop);
}

MainloopLock::~MainloopLock()
{
    if (m_locked) pa_threaded_mainloop_unlock(m_loop);
}

}  // namespace talu::platform::audio
