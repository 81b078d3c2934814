// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PeriodicTimer.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace talu::platform::audio {

namespace {

// Hands out timer subscriptions and runs the real timer's background thread, which ticks once per
// millisecond. A subscription registers its callback under a fresh id and takes it back when
// reset. The thread starts with the first entry and is joined when the last one goes. Callbacks
// run under the mutex that guards the entry list, so removal waits for a round in progress.
std::atomic<uint64_t> g_nextId{1};

struct Installed {
    thread::Mutex mutex;  // a leaf
    std::shared_ptr<PeriodicTimer> timer GUARDED_BY(mutex);
};

Installed& installed()
{
    static Installed slot;
    return slot;
}

constexpr long kPeriodNs = 1'000'000;
constexpr long kNsPerSecond = 1'000'000'000;

void addNs(timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= kNsPerSecond) {
        t.tv_nsec -= kNsPerSecond;
        ++t.tv_sec;
    }
}

int64_t diffNs(const timespec& a, const timespec& b)
{
    return (int64_t(a.tv_sec) - int64_t(b.tv_sec)) * kNsPerSecond + (a.tv_nsec - b.tv_nsec);
}

// Works in total nanoseconds so that the borrow from the seconds needs no special case: 5 s
// 200,000,000 ns minus 300,000,000 ns is 4,900,000,000 ns, or 4 s 900,000,000 ns.
timespec minusNs(timespec t, int64_t ns)
{
    const int64_t total = int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec - ns;
    return {time_t(total / kNsPerSecond), long(total % kNsPerSecond)};
}

}  // namespace

// --- Subscription -------------------------------------------------------

PeriodicTimer::Subscription::Subscription(Subscription&& other) noexcept
    : m_timer(std::move(other.m_timer)), m_id(other.m_id)
{
    other.m_id = 0;
}

PeriodicTimer::Subscription& PeriodicTimer::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_timer = std::move(other.m_timer);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void PeriodicTimer::Subscription::reset()
{
    if (!m_timer) return;
    // Once the real timer returns from this, the callback is not running and will not run again,
    // so whatever it uses may go.
    m_timer->remove(m_id);
    m_timer.reset();
    m_id = 0;
}

PeriodicTimer::Subscription PeriodicTimer::subscribe(std::shared_ptr<PeriodicTimer> timer, Callback callback)
{
    const uint64_t id = g_nextId.fetch_add(1);
    timer->add(id, std::move(callback));
    return Subscription(std::move(timer), id);
}

void PeriodicTimer::install(std::shared_ptr<PeriodicTimer> timer)
{
    Installed& slot = installed();
    thread::MutexLock lock(slot.mutex);
    slot.timer = std::move(timer);
}

std::shared_ptr<PeriodicTimer> PeriodicTimer::current()
{
    static const auto real = std::make_shared<RealPeriodicTimer>();
    Installed& slot = installed();
    thread::MutexLock lock(slot.mutex);
    // Installing null brings the real timer back; existing subscriptions stay with the timer they
    // hold.
    return slot.timer ? slot.timer : real;
}

// --- RealPeriodicTimer --------------------------------------------------

RealPeriodicTimer::RealPeriodicTimer(std::chrono::milliseconds maxCatchUp)
    : m_maxCatchUpNs(std::chrono::duration_cast<std::chrono::nanoseconds>(maxCatchUp).count())
{}

RealPeriodicTimer::~RealPeriodicTimer()
{
    thread::MutexLock join(m_joinMutex);
    thread::MutexLock lock(m_mutex);
    m_entries.clear();
    stopThread();
}

uint64_t RealPeriodicTimer::ticks() const
{
    thread::MutexLock lock(m_mutex);
    return m_ticks;
}

bool RealPeriodicTimer::threadRunning() const
{
    thread::MutexLock lock(m_mutex);
    return m_thread.joinable();
}

void RealPeriodicTimer::add(uint64_t id, Callback callback)
{
    thread::MutexLock join(m_joinMutex);
    thread::MutexLock lock(m_mutex);
    m_entries.push_back({id, std::move(callback)});
    if (!m_thread.joinable()) {
        m_quit = false;
        // Ticks count from the start of the current thread, not over the timer's life.
        m_ticks = 0;
        m_thread = std::thread([this] { run(); });
    }
}

void RealPeriodicTimer::remove(uint64_t id)
{
    thread::MutexLock join(m_joinMutex);
    thread::MutexLock lock(m_mutex);
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
    if (m_entries.empty()) stopThread();
}

// Called with m_joinMutex held, so no add() can start a thread meanwhile.
void RealPeriodicTimer::stopThread()
{
    if (!m_thread.joinable()) return;
    m_quit = true;
    std::thread thread = std::move(m_thread);
    // run() needs this mutex to see m_quit, so joining with it held would deadlock.
    m_mutex.unlock();
    thread.join();  // the thread notices m_quit within one period
    m_mutex.lock();
}

void RealPeriodicTimer::run()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // Each deadline follows from the previous deadline, not from the wake-up time, so late
        // wake-ups don't add up to drift.
        addNs(next, kPeriodNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Limits the burst after a stall: with a limit of 100 ms and a wake-up 250 ms late, about
        // 100 overdue ticks follow back to back and the rest are dropped.
        if (diffNs(now, next) > m_maxCatchUpNs) next = minusNs(now, m_maxCatchUpNs);

        thread::MutexLock lock(m_mutex);
        if (m_quit) return;
        ++m_ticks;
        for (auto& entry : m_entries) entry.callback();
    }
}

}  // namespace talu::platform::audio
