// SPDX-License-Identifier: Apache-2.0
#include "support/DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <random>

namespace talu::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Forwards loopback TCP connections and holds back the bytes on the way. The acceptor thread pairs
// an accepted client with an upstream socket in a Link, whose two threads run pipe(), one for each
// direction. Each pipe() has its own queue and random generator, so the threads share little more
// than the atomic counters, m_quit and the deadline. stop() sets m_quit, joins the acceptor and
// then lets the links go, which joins their threads before their sockets close.
constexpr auto kPollSlice = 20ms;  // how soon a thread notices stop() or the deadline
constexpr size_t kReadBytes = 64 * 1024;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Without this, Nagle's algorithm could hold back small writes and add a delay beyond the
// configured one.
void noDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectUpstream(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

// send() may take just part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a broken connection into an error return; otherwise SIGPIPE could end the whole test
// process.
bool sendAll(int fd, const char* data, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = send(fd, data, bytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

// A time already past becomes zero, since ppoll() refuses a negative timeout. 20 ms becomes {0,
// 20000000}.
timespec toTimespec(Clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, Clock::duration::zero()));
    return {time_t(ns.count() / 1'000'000'000), long(ns.count() % 1'000'000'000)};
}

}  // namespace

// One proxied connection: the client's socket, the upstream socket and the
// two threads that carry bytes between them. The sockets close once both
// threads are joined.
struct DelayProxy::Link {
    int client = -1;
    int upstream = -1;
    std::thread toServer;
    std::thread toClient;

    ~Link()
    {
        // The joins come first: a descriptor closed while a thread still uses it could be handed
        // out again by the kernel, and the thread would then read or write a stranger's socket.
        if (toServer.joinable()) toServer.join();
        if (toClient.joinable()) toClient.join();
        if (client >= 0) close(client);
        if (upstream >= 0) close(upstream);
    }
};

DelayProxy::DelayProxy(uint16_t upstreamPort, Options options) : m_upstreamPort(upstreamPort), m_options(options) {}

DelayProxy::~DelayProxy()
{
    stop();
}

bool DelayProxy::start()
{
    // Ends an earlier run first, as assigning to a std::thread that is still joinable terminates
    // the process. m_quit is cleared after this because stop() sets it, and the deadline is set
    // before the acceptor starts, so the threads read it without a lock.
    stop();
    m_quit = false;
    m_deadline = Clock::now() + m_options.lifetime;
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return false;
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the kernel choose; getsockname() below writes the chosen port back into `a`.
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(m_listenFd, 8) < 0
        || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &length) < 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void DelayProxy::stop()
{
    m_quit = true;
    // Once the acceptor is joined, no further link can be added behind the swap below.
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard lock(m_mutex);
        links.swap(m_links);
    }
    links.clear();  // joins each link's threads, then closes its sockets
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
}

bool DelayProxy::expired() const
{
    return m_quit || Clock::now() >= m_deadline;
}

void DelayProxy::acceptLoop()
{
    uint32_t seed = m_options.seed;
    while (!expired()) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, int(kPollSlice.count())) <= 0) continue;
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (m_connections >= kMaxConnections) {
            close(client);
            continue;
        }
        const int upstream = connectUpstream(m_upstreamPort);
        if (upstream < 0) {
            close(client);
            continue;
        }
        noDelay(client);
        ++m_connections;
        // A link stays in m_links until stop(), even when both its threads have ended. Its sockets
        // stay open that long too, so the peers learn of an end through shutdown() in pipe().
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = upstream;
        // Each direction takes the next seed: from 12, the first link uses 12 and 13, the second
        // 14 and 15. The same order of connections thus draws from the same jitter sequences.
        link->toServer = std::thread([this, client, upstream, s = seed++] { pipe(client, upstream, s); });
        link->toClient = std::thread([this, client, upstream, s = seed++] { pipe(upstream, client, s); });
        std::lock_guard lock(m_mutex);
        m_links.push_back(std::move(link));
    }
}

// Carries one direction: every chunk read from `from` is written to `to`
// once its release time has come. Ends at stop(), at the deadline, when
// `from` closes (after the queue has drained, passing the close on) or when
// `to` breaks.
void DelayProxy::pipe(int from, int to, uint32_t seed)
{
    struct Chunk {
        Clock::time_point release;
        std::vector<char> bytes;
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> jitter(0, m_options.jitter.count());
    std::deque<Chunk> queue;
    Clock::time_point lastRelease{};
    bool fromOpen = true;
    std::vector<char> buffer(kReadBytes);

    // Chunks still queued when this turns true are dropped.
    while (!expired()) {
        const auto now = Clock::now();
        while (!queue.empty() && queue.front().release <= now) {
            if (!sendAll(to, queue.front().bytes.data(), queue.front().bytes.size())) {
                shutdown(from, SHUT_RD);
                return;
            }
            m_bytes += queue.front().bytes.size();
            queue.pop_front();
        }
        if (!fromOpen && queue.empty()) {
            // Closes just the sending half, so the opposite direction can go on carrying bytes.
            shutdown(to, SHUT_WR);
            return;
        }
        // Sleeps until the front chunk is due, but no longer than a slice: due in 5 ms it waits 5,
        // due in 50 ms it waits 20 and looks again.
        const auto wait = queue.empty() ? Clock::duration(kPollSlice)
                                        : std::min<Clock::duration>(kPollSlice, queue.front().release - now);
        // After the end of the stream POLLIN would be ready at once each time, so it is no longer
        // asked for.
        pollfd p{from, short(fromOpen ? POLLIN : 0), 0};
        // ppoll() rather than poll(), whose whole milliseconds are too coarse for microsecond
        // delays.
        const timespec t = toTimespec(wait);
        if (ppoll(&p, 1, &t, nullptr) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fromOpen = false;
            continue;
        }
        const auto held = m_options.delay + std::chrono::microseconds(jitter(random));
        // Keeps the order under jitter. With a 40 ms delay, a chunk read at 0 with 9 ms of jitter
        // leaves at 49; one read at 2 with 1 ms would leave at 43 and is held until 49 as well.
        lastRelease = std::max(lastRelease, Clock::now() + held);
        queue.push_back({lastRelease, std::vector<char>(buffer.begin(), buffer.begin() + n)});
    }
}

// Binds to port 0, reads the number back and lets the port go, so another process may take it
// before the caller does. Returns 0 on failure.
uint16_t freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}  // namespace talu::test
