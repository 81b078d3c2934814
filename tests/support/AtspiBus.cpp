// SPDX-License-Identifier: Apache-2.0
#include "support/AtspiBus.h"

#include "support/Eventually.h"
#include "support/TextFile.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace talu::test {

using namespace std::chrono_literals;

namespace {

// Gives a whole "PATH=..." entry for a child's environment. The fallback applies only when PATH is
// unset; an empty PATH is passed on as it is.
std::string pathOrDefault()
{
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

// CLOCK_MONOTONIC seconds, as the watcher prints them, on the steady clock
// (which is CLOCK_MONOTONIC on Linux).
std::chrono::steady_clock::time_point fromMonotonic(double seconds)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The age of the event is what carries over between the clocks: with now at 105.25 and seconds
    // at 100, ago is 5.25 and the result lies 5.25 s before the steady clock's now.
    const double ago = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - seconds;
    return std::chrono::steady_clock::now()
           - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(ago));
}

}  // namespace

// Brings up the session bus, then the launcher on it, and waits for each to be usable before going
// on. A failure sets m_error and returns false without ending what already runs; stop(), which the
// destructor also calls, does that.
bool AtspiBus::start(const std::string& folder)
{
    const std::string socket = folder + "/session-bus";
    m_address = "unix:path=" + socket;
    // The launcher makes the accessibility bus's socket in the runtime folder:
    // one of its own, or buses started side by side would share one path.
    const std::vector<std::string> env = {pathOrDefault(), "DBUS_SESSION_BUS_ADDRESS=" + m_address,
                                          "XDG_RUNTIME_DIR=" + folder};
    if (!m_bus.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address}, env,
                     folder + "/dbus.log")) {
        m_error = "cannot start dbus-daemon";
        return false;
    }
    // A started daemon is not yet a listening one; the launcher needs the socket to connect to.
    if (!eventually([&] { return std::filesystem::exists(socket); }, 10s, WhileWaiting::Sleep, 10ms)) {
        m_error = "no session bus: " + readTextFile(folder + "/dbus.log");
        return false;
    }
    if (!m_launcher.start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, env, folder + "/atspi.log")) {
        m_error = "cannot start at-spi-bus-launcher";
        return false;
    }
    // A client that asks before the launcher answers gives up for good.
    const auto answers = [&] {
        return PulseChild::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"},
                               env, 5s)
               == 0;
    };
    if (!eventually(answers, 20s, WhileWaiting::Sleep, 50ms)) {
        m_error = "the accessibility bus never answered: " + readTextFile(folder + "/atspi.log");
        return false;
    }
    return true;
}

// The launcher goes first, while its session bus still runs. The pid test matters because kill()
// with pid 0 would signal the caller's own process group. The wait gives the launcher up to two
// seconds to end by itself before it is killed.
void AtspiBus::stop()
{
    // Asked to end, the launcher stops the accessibility bus it started;
    // killed outright, it would leave that bus running.
    if (m_launcher.pid() > 0) {
        ::kill(m_launcher.pid(), SIGTERM);
        m_launcher.wait(std::chrono::seconds(2));
    }
    m_launcher.kill();
    m_bus.kill();
}

// Useful only after start(), which sets the address.
std::vector<std::string> AtspiBus::environment() const
{
    return {"DBUS_SESSION_BUS_ADDRESS=" + m_address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
}

// The watcher's output goes to m_file, and the other methods learn everything by reading that file
// again.
bool AtspiTableWatch::start(const std::vector<std::string>& env, const std::string& application,
                            const std::string& table, std::chrono::seconds duration, const std::string& folder)
{
    m_file = folder + "/atspi-rows.log";
    std::vector<std::string> all = env;
    all.push_back(pathOrDefault());
    const std::string script = std::string(TALU_SOURCE_DIR) + "/tests/support/atspi_rows.py";
    return m_child.start({"/usr/bin/python3", script, application, table, std::to_string(duration.count())}, all,
                         m_file);
}

bool AtspiTableWatch::waitReady(std::chrono::milliseconds timeout)
{
    return eventually([&] { return readTextFile(m_file).find("\"ready\"") != std::string::npos; }, timeout,
                      WhileWaiting::Sleep, 20ms);
}

// Reads the whole file from the beginning on each call, so nothing is remembered between calls.
// The times are converted anew as well, and may differ minutely from one call to the next.
std::vector<AtspiTableWatch::Change> AtspiTableWatch::changes()
{
    std::vector<Change> out;
    std::istringstream lines(readTextFile(m_file));
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that the watcher has only half written comes back as
        // discarded; a later call reads it complete. Lines without rows, such as the ready notice,
        // are skipped too.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.contains("rows")) continue;
        out.push_back({fromMonotonic(j["t"].get<double>()), j["rows"].get<Rows>()});
    }
    return out;
}

// Tests all changes from the oldest, including those from before the call. If the table grew to 1,
// 2 and then 3 rows and done asks for at least 2, the change to 2 rows is returned, even though a
// newer one exists.
std::optional<AtspiTableWatch::Change> AtspiTableWatch::waitFor(const std::function<bool(const Rows&)>& done,
                                                                std::chrono::milliseconds timeout)
{
    std::optional<Change> found;
    eventually(
        [&] {
            for (Change& c : changes())
                if (done(c.rows)) {
                    // Moving is fine here, since changes() built this list for this pass alone.
                    found = std::move(c);
                    return true;
                }
            return false;
        },
        timeout, WhileWaiting::Sleep, 20ms);
    return found;
}

std::string AtspiTableWatch::log() const
{
    return readTextFile(m_file);
}

}  // namespace talu::test
