// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the live tests of talu-decode share: the program under test, the
// wait until it really captures, signals to play into the private server's
// sink, and its JSON lines read back.
//
// TALU_DECODER names another build (an installed package, say); by default
// it is the one beside these tests.

#include "support/Eventually.h"
#include "support/JsonLines.h"
#include "support/PulseDaemon.h"
#include "support/TextFile.h"

#include <nlohmann/json.hpp>

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace talu::test {

inline std::string decoderPath()
{
    const char* chosen = std::getenv("TALU_DECODER");
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/talu-decode";
}

struct ThreadPolicy {
    std::string name;
    int policy = -1;
};

// Every thread of a process by its id: its name and scheduling policy (the
// 41st field of its stat line; the name in brackets may hold spaces).
inline std::map<int, ThreadPolicy> threadPolicies(pid_t pid)
{
    std::map<int, ThreadPolicy> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        const std::string stat = readTextFile(entry.path().string() + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 41 && rest >> field; ++i) {}
        out[std::stoi(entry.path().filename().string())] = {stat.substr(open + 1, close - open - 1),
                                                            rest ? std::stoi(field) : -1};
    }
    return out;
}

// Waits until the decoder with this PID captures from the daemon: its
// stream is listed, and its main thread has turned batch, which it does
// only once capture has started (the server lists the stream before the
// decoder has heard that it is ready). False after 10 s of each.
inline bool waitUntilCapturing(const PulseDaemon& daemon, pid_t decoder)
{
    using namespace std::chrono_literals;
    const bool listed = eventually(
        [&] {
            return daemon.pactlOutput({"list", "source-outputs"}).find("media.name = \"TALU decoder\"")
                   != std::string::npos;
        },
        10s, WhileWaiting::Sleep, 100ms);
    return listed
           && eventually(
               [&] {
                   const auto threads = threadPolicies(decoder);
                   const auto main = threads.find(decoder);
                   return main != threads.end() && main->second.policy == SCHED_BATCH;
               },
               10s, WhileWaiting::Sleep, 20ms);
}

inline void append(std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
}

inline std::vector<int16_t> silence(double seconds)
{
    return std::vector<int16_t>(size_t(seconds * PulseDaemon::kSampleRate), 0);
}

inline std::vector<std::string> kinds(const std::vector<nlohmann::json>& es)
{
    std::vector<std::string> out;
    out.reserve(es.size());
    for (const auto& e : es) out.push_back(e.value("kind", "?"));
    return out;
}

}  // namespace talu::test
