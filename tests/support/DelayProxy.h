// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {

// A TCP proxy on the loopback that makes a local sound server look far away:
// it listens on 127.0.0.1 (a port the kernel picks) and forwards each
// connection to 127.0.0.1:upstreamPort, holding every chunk it reads for a
// fixed one-way delay plus a uniform random jitter, in both directions. A
// chunk never leaves before the one read before it, so bytes keep their
// order and the jitter only ever adds delay.
//
// Bounded: at most kMaxConnections at once, and it stops by itself once
// `lifetime` has passed. start() and stop() on the test's thread; the
// destructor stops it and joins every thread it started.
class DelayProxy {
public:
    struct Options {
        std::chrono::microseconds delay{0};
        std::chrono::microseconds jitter{0};  // uniform in [0, jitter]
        std::chrono::seconds lifetime{900};
        uint32_t seed = 12;
    };
    static constexpr size_t kMaxConnections = 16;

    DelayProxy(uint16_t upstreamPort, Options options);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // False when it cannot listen.
    bool start();
    void stop();

    uint16_t port() const { return m_port; }
    // For PULSE_SERVER.
    std::string serverAddress() const { return "tcp:127.0.0.1:" + std::to_string(m_port); }
    uint64_t connections() const { return m_connections; }
    uint64_t bytesForwarded() const { return m_bytes; }

private:
    struct Link;
    void acceptLoop();
    void pipe(int from, int to, uint32_t seed);
    bool expired() const;

    const uint16_t m_upstreamPort;
    const Options m_options;
    std::chrono::steady_clock::time_point m_deadline;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_quit{false};
    std::atomic<uint64_t> m_connections{0};
    std::atomic<uint64_t> m_bytes{0};
    std::thread m_acceptor;
    std::mutex m_mutex;  // guards m_links
    std::vector<std::shared_ptr<Link>> m_links;
};

// A loopback TCP port that nobody listens on at the moment of asking.
uint16_t freeLoopbackPort();

}  // namespace talu::test
