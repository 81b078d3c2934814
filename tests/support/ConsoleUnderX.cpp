// SPDX-License-Identifier: Apache-2.0
#include "support/ConsoleUnderX.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace talu::test {

// An empty TALU_PROGRAM counts as unset.
std::string ConsoleUnderX::programPath()
{
    const char* chosen = std::getenv("TALU_PROGRAM");
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/talu";
}

std::vector<std::string> ConsoleUnderX::sanitizerEnvironment(const std::string& folder)
{
    // The sanitizers' own settings come with the sound server's environment.
    std::vector<std::string> env;
    // libdbus, loaded by Qt's X platform plugin, leaves one allocation
    // behind at exit, which a leak checker would turn into exit status 1.
    const std::string leaks = folder + "/leaks.supp";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // program is started with it.
    std::ofstream(leaks) << "leak:libdbus-1.so\n";
    env.push_back("LSAN_OPTIONS=suppressions=" + leaks);
    return env;
}

std::vector<std::string> ConsoleUnderX::environment(const PulseDaemon& daemon, const XSession& x)
{
    std::vector<std::string> env;
    // The daemon's own LC_ALL is left out so that the UTF-8 one below is the only entry of that
    // name.
    for (const auto& entry : daemon.environment())
        if (entry.rfind("LC_ALL=", 0) != 0) env.push_back(entry);
    env.push_back("LC_ALL=C.UTF-8");
    env.push_back("DISPLAY=" + x.display());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// The X server comes first because its folder also holds the suppressions file and the program's
// log. The first step that fails ends the start and is named in the result.
std::string ConsoleUnderX::start(const std::vector<std::string>& extraEnv, std::chrono::milliseconds windowTimeout)
{
    if (!m_x.start()) return "no X server: " + m_x.lastError();
    if (!m_daemon.start()) return "no sound server: " + m_daemon.lastError();
    std::vector<std::string> env = environment(m_daemon, m_x);
    const auto sanitizers = sanitizerEnvironment(m_x.folder());
    env.insert(env.end(), sanitizers.begin(), sanitizers.end());
    for (const auto& entry : extraEnv) {
        // The name keeps its '=', so "LC_ALL=C" replaces "LC_ALL=C.UTF-8" but leaves a longer name
        // that begins with LC_ALL alone. Each entry must contain a '='. Of two extra entries with
        // one name, the later wins.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }

    if (!m_program.start({programPath()}, env, m_x.folder() + "/talu.log")) return "cannot start " + programPath();
    m_window = m_x.waitForWindow(m_program.pid(), windowTimeout);
    if (!m_window) return "no window came up; the program said:\n" + log();
    return {};
}

// Reads the file afresh each time, so it also works while the program runs; a file that cannot be
// opened gives an empty string.
std::string ConsoleUnderX::log() const
{
    std::ifstream in(m_x.folder() + "/talu.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace talu::test
