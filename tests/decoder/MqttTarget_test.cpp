// SPDX-License-Identifier: Apache-2.0
// --mqtt's URL, its credentials file and the topic of each event.

#include "decoder/MqttTarget.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

TEST(MqttUrlTest, HostPortAndPrefix)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* prefix;
    };
    const Case cases[] = {
        {"mqtt://broker", "broker", 1883, "talu"},
        {"mqtt://broker/", "broker", 1883, "talu"},
        {"mqtt://10.0.0.5:1884/dispatch", "10.0.0.5", 1884, "dispatch"},
        {"mqtt://broker.example:65535/centre/north//", "broker.example", 65535, "centre/north"},
        {"mqtt://[::1]:1883/t", "::1", 1883, "t"},
        {"mqtt://[fe80::1]/t", "fe80::1", 1883, "t"},
    };
    for (const Case& c : cases) {
        const decoder::MqttTarget t = decoder::parseMqttUrl(c.url);
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.prefix, c.prefix) << c.url;
    }
}

TEST(MqttUrlTest, RefusesWhatItCannotUseOrMustNotHold)
{
    struct Case {
        const char* url;
        const char* told;
    };
    const Case cases[] = {
        {"broker:1883", "mqtt://"},
        {"mqtts://broker", "mqtt://"},
        {"mqtt://user:secret@broker/t", "--mqtt-credentials"},
        {"mqtt://:1883/t", "no host"},
        {"mqtt:///t", "no host"},
        {"mqtt://broker:0/t", "port"},
        {"mqtt://broker:65536/t", "port"},
        {"mqtt://broker:/t", "port"},
        {"mqtt://broker:18x3/t", "port"},
        {"mqtt://broker:99999999999/t", "port"},
        {"mqtt://[::1/t", "unclosed ["},
        {"mqtt://[::1]x/t", "after the host"},
        {"mqtt://broker/a/+/b", "wildcard"},
        {"mqtt://broker/#", "wildcard"},
    };
    for (const Case& c : cases) {
        try {
            decoder::parseMqttUrl(c.url);
            ADD_FAILURE() << c.url << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << c.url << ": " << e.what();
        }
    }
}

class MqttCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("talu-mqtt-cred-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& text, mode_t mode)
    {
        const fs::path p = dir / "credentials";
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out << text;
        }
        ::chmod(p.c_str(), mode);
        return p.string();
    }

    fs::path dir;
};

TEST_F(MqttCredentialsTest, UserThenPassword)
{
    struct Case {
        const char* text;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"talu\ns3cret p#ss\n", "talu", "s3cret p#ss"},
        {"talu\r\ns3cret\r\n", "talu", "s3cret"},
        {"talu\ns3cret", "talu", "s3cret"},
        {"talu\n", "talu", ""},
        {"talu", "talu", ""},
    };
    for (const Case& c : cases) {
        const decoder::MqttCredentials cred = decoder::readMqttCredentials(write(c.text, 0600));
        EXPECT_EQ(cred.user, c.user) << c.text;
        EXPECT_EQ(cred.password, c.password) << c.text;
    }
    EXPECT_EQ(decoder::readMqttCredentials(write("talu\nx\n", 0400)).user, "talu");
}

TEST_F(MqttCredentialsTest, RefusesAFileOthersCanReadAndOneThatIsNotThere)
{
    for (const mode_t mode : {0644u, 0640u, 0604u, 0620u, 0602u, 0610u}) {
        const std::string path = write("talu\nsecret\n", mode);
        try {
            decoder::readMqttCredentials(path);
            ADD_FAILURE() << std::oct << mode << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("others can read or change it"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("chmod 600 " + path), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(decoder::readMqttCredentials((dir / "none").string()), std::runtime_error);
    EXPECT_THROW(decoder::readMqttCredentials(dir.string()), std::runtime_error);
    EXPECT_THROW(decoder::readMqttCredentials(write("\nsecret\n", 0600)), std::runtime_error);
}

// The program refuses them at the start, and never echoes a password.
TEST_F(MqttCredentialsTest, TheProgramRefusesABadSetUpAtTheStart)
{
    const std::string open = write("talu\nsecret\n", 0644);
    struct Case {
        std::vector<std::string> args;
        std::string told;
    };
    const Case cases[] = {
        {{"--mqtt", "mqtt://talu:s3cret@broker/t"},
         "talu-decode: --mqtt URL: no user or password in the URL: name a file with --mqtt-credentials\n"},
        {{"--mqtt", "mqtt://broker:0/t"},
         "talu-decode: --mqtt mqtt://broker:0/t: the port must be a number from 1 to 65535\n"},
        {{"--mqtt", "mqtt://broker/t", "--mqtt-credentials", open},
         "talu-decode: --mqtt-credentials " + open
             + ": others can read or change it (mode 0644); allow its owner only: chmod 600 " + open + "\n"},
        {{"--mqtt-credentials", open}, "talu-decode: --mqtt-credentials is for --mqtt (see --help)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {std::string(TALU_BINARY_DIR) + "/talu-decode"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.emplace_back("/dev/null");
        const ProgramOutcome r = runProgram(argv, dir / "out", dir / "err");
        EXPECT_EQ(r.status, 2) << c.told;
        EXPECT_EQ(r.err, c.told);
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    }
}

TEST(MqttTopicTest, PrefixLineKind)
{
    const decoder::MqttTarget t{"broker", 1883, "centre/north"};
    using J = nlohmann::ordered_json;
    EXPECT_EQ(decoder::eventTopic(t, J{{"kind", "pair-call"}, {"time", "x"}}, "default"),
              "centre/north/default/pair-call");
    EXPECT_EQ(decoder::eventTopic(t, J{{"kind", "tone"}, {"time", "x"}}, "alsa_input.usb-1"),
              "centre/north/alsa_input.usb-1/tone");
    EXPECT_EQ(decoder::eventTopic(t, J{{"kind", "tone"}, {"file", "/srv/rec/shift 1.flac"}}, "default"),
              "centre/north/shift 1.flac/tone");
    EXPECT_EQ(decoder::eventTopic(t, J{{"kind", "tone"}, {"line", "card/2 #+"}}, "default"),
              "centre/north/card_2 __/tone");
    EXPECT_EQ(decoder::eventTopic(t, J{{"kind", "tone"}, {"line", ""}}, "x"), "centre/north/default/tone");
}

}  // namespace
}  // namespace talu::test
