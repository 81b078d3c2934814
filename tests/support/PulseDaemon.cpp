// SPDX-License-Identifier: Apache-2.0
#include "support/PulseDaemon.h"

#include "support/PipeWireServer.h"
#include "support/PulseChild.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace talu::test {

using namespace std::chrono_literals;

namespace {

// Runs the test's sound server, a pulseaudio daemon or a PipeWireServer as picked at construction,
// and directs libpulse clients to it. start() makes the runtime folder, brings the server up,
// notes its PID and last of all changes this process's environment; environment() gives the
// matching settings to the commands started from here. Folder and changed environment outlast
// stop() and kill(), so a restart is reached at the same address. The destructor undoes both once
// the server has been stopped.
const char* const kEnvNames[] = {"PULSE_SERVER",     "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH",
                                 "PULSE_STATE_PATH", "PULSE_COOKIE",    "PULSE_CLIENTCONFIG"};
// Marks a variable that was not set, so that restoring can tell it from one set to an empty
// string.
constexpr const char* kUnset = "\x01";

std::string makeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "talu-pulse-XXXXXX").string();
    // mkdtemp() writes the real name over the X's in place, so `pattern` is the folder's path
    // afterwards.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

bool serverIsPipeWire()
{
    const char* server = getenv("TALU_TEST_SERVER");
    return server && std::string(server) == "pipewire";
}

namespace {

// A misspelt choice must not quietly test PulseAudio a second time.
bool serverChoiceKnown()
{
    // Unset and empty both mean PulseAudio, in line with serverIsPipeWire(), which takes nothing
    // but the exact word for PipeWire.
    const char* server = getenv("TALU_TEST_SERVER");
    return !server || !*server || std::string(server) == "pulseaudio" || std::string(server) == "pipewire";
}

}  // namespace

PulseDaemon::PulseDaemon() : PulseDaemon(Options{}) {}

PulseDaemon::PulseDaemon(Options options)
    : m_options(options), m_pipewire(serverIsPipeWire() ? std::make_unique<PipeWireServer>() : nullptr)
{}

PulseDaemon::~PulseDaemon()
{
    stop();
    restoreEnvironment();
    if (!m_dir.empty()) {
        // With an error code given, a file that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string PulseDaemon::serverAddress() const
{
    // The socket lies in the folder that environment() names as PULSE_RUNTIME_PATH; the two have
    // to change together.
    return "unix:" + m_dir + "/pulse/native";
}

namespace {

// A sanitized test run's settings (its suppressions among them) hold for
// the programs it starts on the server too.
std::vector<std::string> withSanitizerOptions(std::vector<std::string> env)
{
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

}  // namespace

std::vector<std::string> PulseDaemon::environment() const
{
    if (m_pipewire) return withSanitizerOptions(m_pipewire->environment());
    std::vector<std::string> env = {
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + m_dir + "/home",
        "XDG_RUNTIME_DIR=" + m_dir,
        "PULSE_RUNTIME_PATH=" + m_dir + "/pulse",
        "PULSE_STATE_PATH=" + m_dir + "/state",
        "PULSE_COOKIE=" + m_dir + "/cookie",
        "PULSE_CLIENTCONFIG=/dev/null",
        "PULSE_SERVER=" + serverAddress(),
        "LC_ALL=C",
    };
    return withSanitizerOptions(std::move(env));
}

bool PulseDaemon::start()
{
    if (isRunning()) return true;
    m_error.clear();
    if (!serverChoiceKnown()) {
        m_error = "TALU_TEST_SERVER names no known server (pulseaudio, pipewire)";
        return false;
    }
    // Made by the first start only; later ones reuse it, which keeps the address already handed to
    // clients valid.
    if (m_dir.empty()) m_dir = makeTempDir();
    if (m_dir.empty()) {
        m_error = "cannot make a runtime folder";
        return false;
    }
    if (m_pipewire) {
        if (!m_pipewire->start(m_dir, m_error)) return false;
        // This is pipewire-pulse, the process clients are connected to, not pipewire itself.
        m_pid = m_pipewire->pid();
        pointProcessHere();
        return true;
    }
    std::filesystem::create_directories(m_dir + "/home");
    std::filesystem::create_directories(m_dir + "/state");
    // A daemon ended by SIGKILL leaves its PID file behind; without this the old number could be
    // read below as the new daemon's.
    std::filesystem::remove(m_dir + "/pulse/pid");

    const std::string sink = std::string("module-null-sink sink_name=") + kSinkName
                             + " rate=22050 channels=1 format=s16le" + (m_options.rewinds ? "" : " norewinds=1");
    // With -n just the two modules named here are loaded, and an idle time of -1 keeps the daemon
    // up while no client is connected.
    const std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=yes",
        "--exit-idle-time=-1",
        "--log-target=file:" + m_dir + "/daemon.log",
        "--load=module-native-protocol-unix auth-anonymous=1",
        "--load=" + sink,
    };
    // With --daemonize the first process returns once the daemon serves.
    const auto rc = PulseChild::run(argv, environment(), 10s, m_dir + "/start.log");
    // An empty result is unequal to 0 too, so a timeout and a command that could not be spawned
    // also end here.
    if (rc != 0) {
        m_error = "pulseaudio did not start (see " + m_dir + "/start.log)";
        return false;
    }
    // The process run() waited for has already ended; the daemon it left behind is known only from
    // this file.
    std::ifstream pidFile(m_dir + "/pulse/pid");
    pid_t pid = -1;
    if (!(pidFile >> pid) || pid <= 0) {
        m_error = "no pid file";
        return false;
    }
    // Set before pactl runs, so that stop() can end the daemon if that call fails.
    m_pid = pid;
    if (pactl({"set-default-sink", kSinkName}) != 0) {
        m_error = "pactl set-default-sink failed";
        stop();
        return false;
    }
    pointProcessHere();
    return true;
}

void PulseDaemon::stop()
{
    if (m_pipewire) {
        m_pipewire->stop();
        m_pid = -1;
        return;
    }
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // The daemon is no child of this process, so its end is polled for. SIGKILL follows if it is
    // still there after 3 s.
    if (!waitForExit(m_pid, 3s)) {
        ::kill(m_pid, SIGKILL);
        waitForExit(m_pid, 2s);
    }
    m_pid = -1;
}

void PulseDaemon::kill()
{
    if (m_pipewire) {
        m_pipewire->kill();
        m_pid = -1;
        return;
    }
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    waitForExit(m_pid, 3s);
    m_pid = -1;
}

bool PulseDaemon::isRunning() const
{
    if (m_pipewire) return m_pipewire->isRunning();
    return processAlive(m_pid);
}

int PulseDaemon::pactl(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto rc = PulseChild::run(argv, environment(), 5s, m_dir + "/pactl.log");
    // A pactl that could not be spawned gives -1 as well, and one ended by a signal gives 128 plus
    // the signal's number.
    return rc ? *rc : -1;
}

std::string PulseDaemon::pactlOutput(const std::vector<std::string>& args) const
{
    const std::string file = m_dir + "/pactl-output.txt";
    // Output is appended, so without this the answer to an earlier call would come back in front
    // of the new one.
    std::filesystem::remove(file);
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (PulseChild::run(argv, environment(), 5s, file) != 0) return {};
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PulseDaemon::pointProcessHere()
{
    // Once only: a restart keeps the same folder, and libpulse threads of
    // the test may read the environment later.
    if (m_envPointed) return;
    // All old values are saved before the first one is replaced.
    for (const char* name : kEnvNames) {
        const char* v = getenv(name);
        m_savedEnv.emplace_back(name, v ? v : kUnset);
    }
    m_envPointed = true;
    for (const auto& entry : environment()) {
        // "PULSE_SERVER=unix:/x" has its sign at index 12, so the value starts at 13. Names
        // outside kEnvNames, such as HOME and PATH, are passed over: they are not saved and could
        // not be put back.
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        for (const char* known : kEnvNames) {
            if (name != known) continue;
            // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that reads it
            setenv(name.c_str(), entry.c_str() + eq + 1, 1);
        }
    }
}

void PulseDaemon::restoreEnvironment()
{
    // NOLINTBEGIN(concurrency-mt-unsafe): once the test's clients are gone
    for (const auto& [name, value] : m_savedEnv) {
        if (value == kUnset)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    // NOLINTEND(concurrency-mt-unsafe)
    m_savedEnv.clear();
    // With the flag down and the list empty, a later pointProcessHere() would save the values
    // afresh.
    m_envPointed = false;
}

}  // namespace talu::test
