// SPDX-License-Identifier: Apache-2.0
// talu-decode --mqtt against a real mosquitto broker on a loopback port of
// its own, with mosquitto_sub receiving: every event arrives, across a
// broker killed and started again mid-run; a queue that overflows while the
// broker is away keeps the newest events; an account from a file, which
// never shows in the process list.

#include "decoder/MqttPublisher.h"
#include "support/Eventually.h"
#include "support/ProgramRun.h"
#include "support/PulseChild.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

const std::vector<std::string> kEnv = {"PATH=/usr/local/bin:/usr/bin:/bin"};

// A loopback port nobody listens on now.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        a.sin_port = 0;
    ::close(s);
    return ntohs(a.sin_port);
}

bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Raw signed 16-bit little-endian samples at 22050 Hz: a tone, then the
// silence that ends it.
std::string toneBytes(double hz)
{
    std::string out;
    const int rate = 22050;
    for (int n = 0; n < rate * 16 / 10; ++n) {
        const double v = n < rate ? 0.5 * std::sin(2 * std::numbers::pi * hz * n / rate) : 0.0;
        const auto s = int16_t(std::lround(v * 32767));
        out.push_back(char(s & 0xff));
        out.push_back(char((s >> 8) & 0xff));
    }
    return out;
}

class DecoderMqttTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("talu-mqtt-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "db");
        port = freePort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        if (input >= 0) ::close(input);
        if (decoder > 0) {
            ::kill(decoder, SIGKILL);
            ::waitpid(decoder, nullptr, 0);
        }
        subscriber.kill();
        broker.kill();
        fs::remove_all(dir);
    }

    // Keeps the subscriber's session and the retained status across a
    // restart; logs every packet, for subscriptions() and for failures.
    void startBroker(const std::string& extra = "")
    {
        const fs::path conf = dir / "mosquitto.conf";
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\n"
                            << (extra.empty() ? "allow_anonymous true\n" : extra) << "persistence true\n"
                            << "persistence_location " << (dir / "db").string() << "/\n"
                            << "log_type all\n";
        ASSERT_TRUE(broker.start({"mosquitto", "-c", conf.string()}, kEnv, (dir / "broker.log").string()));
        ASSERT_TRUE(eventually([&] { return accepts(port); }, 10s)) << fileContents(dir / "broker.log");
    }

    void startSubscriber(const std::vector<std::string>& account = {})
    {
        std::vector<std::string> argv = {
            "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", "e2e/#", "-v", "-q", "1", "-c", "-i",
            "talu-e2e-sub"};
        argv.insert(argv.end(), account.begin(), account.end());
        ASSERT_TRUE(subscriber.start(argv, kEnv, (dir / "sub.log").string()));
        // Subscribed once the retained status (or anything) comes through,
        // or, on a new broker, once an event does; give it its second.
        std::this_thread::sleep_for(500ms);
    }

    void startDecoder(const std::vector<std::string>& options)
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        std::vector<std::string> args = {std::string(TALU_BINARY_DIR) + "/talu-decode"};
        args.insert(args.end(), options.begin(), options.end());
        args.emplace_back("-");
        decoder = spawnProgram(args, kEnv, fds[0], dir / "out", dir / "err");
        ::close(fds[0]);
        input = fds[1];
        ASSERT_GT(decoder, 0);
    }

    void play(double hz)
    {
        const std::string bytes = toneBytes(hz);
        ASSERT_EQ(::write(input, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Closes the decoder's input and waits for its end; its exit status.
    int finish()
    {
        ::close(input);
        input = -1;
        int status = 0;
        const bool ended = eventually([&] { return ::waitpid(decoder, &status, WNOHANG) == decoder; }, 20s,
                                      WhileWaiting::Sleep, 10ms);
        decoder = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SUBSCRIBE requests the broker has taken from the subscriber, over its restarts.
    size_t subscriptions() const
    {
        const std::string log = fileContents(dir / "broker.log"), line = "Received SUBSCRIBE from talu-e2e-sub";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }

    size_t decoded() const
    {
        const std::string out = fileContents(dir / "out");
        return size_t(std::count(out.begin(), out.end(), '\n'));
    }

    // The events received, by frequency, each once (QoS 1 may bring one
    // twice) in the order they first came; and the status messages.
    std::vector<int> received(std::vector<std::string>* statuses = nullptr) const
    {
        std::istringstream in(fileContents(dir / "sub.log"));
        std::vector<int> hz;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("e2e/status ")) {
                if (statuses) statuses->push_back(line.substr(11));
                continue;
            }
            const std::string topic = "e2e/-:1/tone ";  // standard input's one line
            if (!line.starts_with(topic)) continue;
            const auto j = nlohmann::json::parse(line.substr(topic.size()), nullptr, false);
            if (j.is_discarded()) continue;
            const int f = int(std::lround(double(j["tones"][0]["frequency_hz"])));
            if (std::find(hz.begin(), hz.end(), f) == hz.end()) hz.push_back(f);
        }
        return hz;
    }

    fs::path dir;
    int port = 0;
    PulseChild broker, subscriber;
    pid_t decoder = -1;
    int input = -1;
};

TEST_F(DecoderMqttTest, EveryEventArrivesAcrossABrokerKilledAndStartedAgain)
{
    startBroker();
    startSubscriber();
    startDecoder({"--mqtt", "mqtt://127.0.0.1:" + std::to_string(port) + "/e2e"});
    play(1000);
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }, 10s))
        << fileContents(dir / "sub.log") << fileContents(dir / "err");
    broker.kill();  // as on a crash
    subscriber.kill();

    // Decoding goes on with the broker gone, and the events wait.
    play(1300);
    play(1700);
    ASSERT_TRUE(eventually([&] { return decoded() == 3; }, 10s))
        << fileContents(dir / "out") << fileContents(dir / "err");
    EXPECT_EQ(received().size(), 1u);

    // Held while the broker comes back and a subscriber is in again, so that
    // what it sends then has someone to reach (the broker keeps nothing for
    // a subscriber that has not subscribed yet).
    ::kill(decoder, SIGSTOP);
    startBroker();
    startSubscriber();
    ASSERT_TRUE(eventually([&] { return subscriptions() == 2; }, 10s)) << fileContents(dir / "broker.log");
    ::kill(decoder, SIGCONT);
    EXPECT_TRUE(eventually([&] { return received().size() == 3; }, 20s))
        << fileContents(dir / "sub.log") << fileContents(dir / "err") << fileContents(dir / "broker.log");
    play(2000);
    EXPECT_EQ(finish(), 0) << fileContents(dir / "err");
    EXPECT_TRUE(eventually([&] { return received().size() == 4; }, 10s)) << fileContents(dir / "sub.log");
    std::vector<std::string> statuses;
    EXPECT_EQ(received(&statuses), (std::vector<int>{1000, 1300, 1700, 2000}));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "online");
    EXPECT_TRUE(eventually([&] {
        statuses.clear();
        received(&statuses);
        return !statuses.empty() && statuses.back() == "offline";
    })) << "the end leaves the retained status offline";

    const std::string err = fileContents(dir / "err");
    EXPECT_NE(err.find("talu-decode: --mqtt: lost the broker 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << err;
    EXPECT_NE(err.find("talu-decode: --mqtt: connected to the broker 127.0.0.1:" + std::to_string(port) + " again"),
              std::string::npos)
        << err;
}

TEST_F(DecoderMqttTest, AnAccountFromAFileThatNeverShowsInTheProcessList)
{
    const fs::path passwords = dir / "passwords";
    ASSERT_EQ(PulseChild::run({"mosquitto_passwd", "-b", "-c", passwords.string(), "dispatch", "n0t-in-ps"}, kEnv, 10s),
              0);
    startBroker("allow_anonymous false\npassword_file " + passwords.string() + "\n");
    startSubscriber({"-u", "dispatch", "-P", "n0t-in-ps"});
    const fs::path account = dir / "account";
    std::ofstream(account) << "dispatch\nn0t-in-ps\n";
    ::chmod(account.c_str(), 0600);
    startDecoder(
        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(port) + "/e2e", "--mqtt-credentials", account.string()});
    // Read once the child has become the program (until then it is a copy of this one).
    std::string cmdline;
    EXPECT_TRUE(eventually([&] {
        cmdline = fileContents("/proc/" + std::to_string(decoder) + "/cmdline");
        return cmdline.find(account.string()) != std::string::npos;
    })) << cmdline;
    EXPECT_EQ(cmdline.find("n0t-in-ps"), std::string::npos) << cmdline;
    play(1000);
    EXPECT_EQ(finish(), 0) << fileContents(dir / "err");
    EXPECT_TRUE(eventually([&] { return received() == std::vector<int>{1000}; }, 10s)) << fileContents(dir / "sub.log");

    // A wrong password is told; the decoder still runs to its end.
    std::ofstream(account) << "dispatch\nwrong\n";
    startDecoder(
        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(port) + "/e2e", "--mqtt-credentials", account.string()});
    play(1300);
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(fileContents(dir / "err").find("refused the connection"), std::string::npos) << fileContents(dir / "err");
    EXPECT_EQ(decoded(), 1u);
}

// The publisher itself, its queue bound small: what overflows while the
// broker is away is the oldest, counted; the rest arrives once it is there.
// Each event names its own line, so the broker's log shows which came.
TEST_F(DecoderMqttTest, AnOverflowingQueueKeepsTheNewest)
{
    std::vector<std::string> told;
    std::mutex toldMutex;
    {
        decoder::MqttSettings settings;
        settings.target = {"127.0.0.1", port, "e2e"};
        settings.queueCapacity = 3;
        settings.drainTime = 15s;
        decoder::MqttPublisher publisher(settings, [&](const std::string& line) {
            const std::lock_guard lock(toldMutex);
            told.push_back(line);
        });
        for (const char* line : {"l1", "l2", "l3", "l4", "l5"}) publisher.post({{"kind", "tone"}, {"line", line}});
        EXPECT_EQ(publisher.dropped(), 2u);
        startBroker();
        // The destructor sends what waits once the client has connected.
    }
    const std::string log = fileContents(dir / "broker.log");
    std::vector<std::string> arrived;
    for (const char* line : {"l1", "l2", "l3", "l4", "l5"})
        if (log.find("'e2e/" + std::string(line) + "/tone'") != std::string::npos) arrived.emplace_back(line);
    EXPECT_EQ(arrived, (std::vector<std::string>{"l3", "l4", "l5"})) << log;
    const std::lock_guard lock(toldMutex);
    std::string all;
    for (const std::string& t : told) all += t + "\n";
    EXPECT_NE(all.find("--mqtt: 2 events dropped, the oldest first"), std::string::npos) << all;
    EXPECT_EQ(all.find("never sent"), std::string::npos) << all;
}

}  // namespace
}  // namespace talu::test
