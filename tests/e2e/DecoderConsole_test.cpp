// SPDX-License-Identifier: Apache-2.0
// The console and its decoder together, as an operator and a listener meet
// them: the built console runs on a private X server and is clicked with
// real X mouse events; it plays through a private sound server; the built
// talu-decode listens live on that server's default source (the null
// sink's monitor) and must name each button clicked right, once, with its
// frequencies, and nothing else. Each mode is a test of its own, so
// that they can run side by side.
//
// TALU_PROGRAM and TALU_DECODER name other builds of the two programs (an
// installed package, say); by default they are the ones beside these tests.

#include "calls/CallTables.h"
#include "decoder/LiveInput.h"
#include "e2e/WindowPoints.h"
#include "support/ConsoleUnderX.h"
#include "support/Eventually.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/XSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const Point kClear = bottomRow(406, 209);
const Point kPushToTalk = bottomRow(10, 69);
const Point kTransmit = bottomRow(80, 49);
const Point kReceive = bottomRow(128, 49);
const std::array<Point, 5> kRoles = {Point{}, bottomRow(190, 49), bottomRow(241, 49), bottomRow(293, 49),
                                     bottomRow(344, 49)};
// On the panel at (316, 168) that shows in mode DTIV.
const Point kCircular7 = {316 + 6 + 70, 168 + 14 + 16};
const Point kCircular11 = {316 + 158 + 70, 168 + 14 + 16};

constexpr const char* kModeNames[] = {"TALU", "SR34sip1", "SR34sip2", "DTIV"};
constexpr double kToleranceHz = 1.0;  // a clean line: the decoder measures far closer

// What one event must say. `check` adds the kind's own identity checks.
struct Expected {
    std::string kind;
    std::vector<double> tones;  // call frequencies in order; empty: not checked
    std::function<void(const json&)> check;
};

// One operator action and the events it must bring, in order.
struct Action {
    std::string name;
    std::function<void(class DecoderConsoleTest&)> act;
    std::vector<Expected> events;
    std::chrono::milliseconds sound;  // how long what it sends lasts
};

struct Group {
    std::string name;
    int mode;
    std::vector<Action> actions;
};

std::string programPath(const char* variable, const char* name)
{
    const char* chosen = std::getenv(variable);
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/" + name;
}

void PrintTo(const Group& g, std::ostream* os)
{
    *os << g.name;
}

class DecoderConsoleTest : public ::testing::TestWithParam<Group> {
public:
    void click(Point p) { ASSERT_TRUE(m_x.click(*m_window, p.x, p.y)) << "xdotool click failed"; }
    void hold(Point p, std::chrono::milliseconds length)
    {
        ASSERT_TRUE(m_x.pressLeft(*m_window, p.x, p.y)) << "xdotool mousedown failed";
        std::this_thread::sleep_for(length);
        ASSERT_TRUE(m_x.releaseLeft(*m_window, p.x, p.y)) << "xdotool mouseup failed";
    }
    // The key pressed, and released once the first burst has been named:
    // the bursts of the two strokes must not run into each other.
    void strokeKey()
    {
        ASSERT_TRUE(m_x.pressLeft(*m_window, kPushToTalk.x, kPushToTalk.y)) << "xdotool mousedown failed";
        waitForEvents(m_seen + 1, 5s);
        ASSERT_TRUE(m_x.releaseLeft(*m_window, kPushToTalk.x, kPushToTalk.y)) << "xdotool mouseup failed";
    }
    // "ПРД", and "ПРМ" once the first burst has been named.
    void transmitThenReceive()
    {
        click(kTransmit);
        waitForEvents(m_seen + 1, 5s);
        click(kReceive);
    }
    void latch(std::chrono::milliseconds length)
    {
        click(kTransmit);
        std::this_thread::sleep_for(length);
        click(kReceive);
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.start()) << m_x.lastError();
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        const std::string decoder = programPath("TALU_DECODER", "talu-decode");
        ASSERT_TRUE(m_decoder.start({decoder, "--json"}, m_daemon.environment(), decoderLog()))
            << "cannot start " << decoder;
        ASSERT_TRUE(m_console.start({programPath("TALU_PROGRAM", "talu")}, consoleEnvironment(), consoleLog()));
        m_window = m_x.waitForWindow(m_console.pid(), 20s);
        ASSERT_TRUE(m_window) << "no window came up; the console said:\n" << fileText(consoleLog());
        ASSERT_TRUE(waitForDecoderStream(10s)) << "no \"TALU decoder\" stream on the server; the decoder said:\n"
                                               << fileText(decoderLog());
    }

    void TearDown() override
    {
        if (m_decoder.running()) {
            ::kill(m_decoder.pid(), SIGTERM);
            const auto status = m_decoder.wait(5s);
            EXPECT_EQ(status, std::optional<int>(0)) << "talu-decode did not end cleanly on SIGTERM";
        }
        // A call misnamed for want of audio is a different fault from one
        // misheard: say which.
        for (const std::string& line : lossLines()) ADD_FAILURE() << "the decoder lost part of the line: " << line;
    }

    std::vector<std::string> lossLines() const
    {
        std::vector<std::string> out;
        std::istringstream in(fileText(decoderLog()));
        std::string line;
        while (std::getline(in, line))
            if (line.find(decoder::kLossWords) != std::string::npos) out.push_back(line);
        return out;
    }

    std::vector<std::string> consoleEnvironment() const
    {
        std::vector<std::string> env = ConsoleUnderX::environment(m_daemon, m_x);
        return env;
    }

    std::string consoleLog() const { return m_x.folder() + "/talu.log"; }
    std::string decoderLog() const { return m_x.folder() + "/talu-decode.log"; }

    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool waitForDecoderStream(std::chrono::milliseconds timeout)
    {
        return eventually(
            [&] {
                const std::string outputs = m_daemon.pactlOutput({"list", "source-outputs"});
                return outputs.find("media.name = \"TALU decoder\"") != std::string::npos;
            },
            timeout, WhileWaiting::Sleep, 100ms);
    }

    // The JSON lines the decoder has printed so far (its log also holds
    // anything it wrote on standard error, which is not JSON).
    std::vector<json> events() const
    {
        std::vector<json> out;
        std::istringstream in(fileText(decoderLog()));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] == '{') {
                json e = json::parse(line, nullptr, false);
                if (!e.is_discarded()) out.push_back(std::move(e));
            }
        return out;
    }

    std::vector<json> waitForEvents(size_t count, std::chrono::milliseconds timeout)
    {
        std::vector<json> e;
        eventually(
            [&] {
                e = events();
                return e.size() >= count;
            },
            timeout, WhileWaiting::Sleep, 20ms);
        return e;
    }

    void expectEvent(const json& e, const Expected& x)
    {
        SCOPED_TRACE(e.dump());
        EXPECT_EQ(e.value("kind", ""), x.kind);
        EXPECT_TRUE(e.value("complete", false));
        EXPECT_TRUE(e.contains("time") && e["time"].is_string()) << "a live event carries its wall-clock time";
        if (!x.tones.empty()) {
            ASSERT_TRUE(e.contains("tones") && e["tones"].is_array());
            ASSERT_EQ(e["tones"].size(), x.tones.size());
            for (size_t i = 0; i < x.tones.size(); ++i)
                EXPECT_NEAR(e["tones"][i].value("frequency_hz", 0.0), x.tones[i], kToleranceHz) << "tone " << i;
        }
        if (x.check) x.check(e);
    }

    void run(const Action& a)
    {
        SCOPED_TRACE(a.name);
        const size_t before = m_seen;
        a.act(*this);
        // Each event comes once its sound has ended; a busy machine may lag.
        const auto got = waitForEvents(before + a.events.size(), a.sound + 6s);
        ASSERT_GE(got.size(), before + a.events.size())
            << "the decoder named " << got.size() - before << " of " << a.events.size() << " events";
        for (size_t i = 0; i < a.events.size(); ++i) expectEvent(got[before + i], a.events[i]);
        m_seen = before + a.events.size();
        // Nothing more of this action comes after a short quiet.
        std::this_thread::sleep_for(300ms);
        const auto after = events();
        EXPECT_EQ(after.size(), m_seen) << "an extra event: " << after.back().dump();
        m_seen = after.size();
    }

    XSession m_x;
    PulseDaemon m_daemon;
    PulseChild m_console;
    PulseChild m_decoder;
    std::optional<XSession::WindowId> m_window;
    size_t m_seen = 0;
};

// --- the actions and what they must bring ---------------------------------

double tone(int32_t code)
{
    return calls::ToneFrequencies[size_t(code)];
}

const char* caption(int mode, int n)
{
    switch (mode) {
    case 0: return calls::Mode0Captions[size_t(n)];
    case 1: return calls::Mode1Captions[size_t(n)];
    default: return calls::Mode2Captions[size_t(n)];
    }
}

Action pairCall(int mode, int n)
{
    const bool sip2 = mode == 2;
    const double f1 = tone(sip2 ? calls::Sip2CodesFirst[size_t(n)] : calls::PairCodesFirst[size_t(n)]);
    const double f2 = tone(sip2 ? calls::Sip2CodesSecond[size_t(n)] : calls::PairCodesSecond[size_t(n)]);
    const std::string name = std::string(kModeNames[mode]) + " button " + std::to_string(n);
    // A button captioned " - " is disabled in that mode: clicked, it sends nothing.
    if (std::string(caption(mode, n)) == " - ")
        return {name + " (disabled)", [n](auto& t) { t.click(callButton(n)); }, {}, 500ms};
    auto check = [mode, n](const json& e) {
        EXPECT_EQ(e.value("button", 0), n);
        ASSERT_TRUE(e.contains("modes") && e["modes"].is_array());
        EXPECT_EQ(e["modes"], json::array({kModeNames[mode]})) << "a call's length tells TALU from SR34sip1";
        EXPECT_EQ(e.value("caption", ""), caption(mode, n));
    };
    return {name,
            [n](auto& t) { t.click(callButton(n)); },
            {{"pair-call", {f1, f2}, check}},
            mode == 0 ? 1500ms : 500ms};
}

Action gridCall(int a, int b)
{
    auto check = [a, b](const json& e) {
        EXPECT_EQ(e.value("column", 0), a);
        EXPECT_EQ(e.value("row", 0), b);
        EXPECT_EQ(e.value("caption", ""), std::to_string(a) + " - " + std::to_string(b));
    };
    return {"grid button " + std::to_string(a) + " - " + std::to_string(b),
            [a, b](auto& t) { t.click(gridButton(a, b)); },
            {{"grid-call", {double(calls::DtivFrequency(a)), double(calls::DtivFrequency(b))}, check}},
            2400ms};
}

Action circularCall(int a)
{
    // DTIV number k from block 32 k - 1 on (0 from the start), to the end
    // of 32 a + 33 blocks: 2/7 ends with two blocks of number 8.
    std::vector<double> heard;
    for (int k = 0; k <= 11 && (k == 0 ? 0 : 32 * k - 1) < 32 * a + 33; ++k) heard.push_back(calls::DtivFrequency(k));
    const std::string id = "2/" + std::to_string(a);
    return {"circular " + id,
            [a](auto& t) { t.click(a == 7 ? kCircular7 : kCircular11); },
            {{"circular-call", heard, [id](const json& e) { EXPECT_EQ(e.value("circular", ""), id); }}},
            std::chrono::milliseconds((32 * a + 33) * 1103 * 1000 / 22050)};
}

Action roleTone(int mode, int role)
{
    static constexpr const char* kRoleNames[] = {"", "DSP", "DNC", "LOK", "REM"};
    static constexpr double kFrequencies[] = {0, 1400, 700, 1000, 2100};
    const std::string id = kRoleNames[role];
    auto check = [id, mode](const json& e) {
        EXPECT_EQ(e.value("role", ""), id);
        EXPECT_EQ(e.value("pilot_mix", !(mode == 0)), mode == 0) << "mode TALU mixes 3300 Hz in";
    };
    return {"role " + id,
            [role](auto& t) { t.click(kRoles[size_t(role)]); },
            {{"role-tone", {kFrequencies[role]}, check}},
            20s};
}

Action clearingTone(int mode)
{
    const bool talu = mode == 0;
    auto check = [talu](const json& e) { EXPECT_EQ(e.value("variant", ""), talu ? "TALU" : "other"); };
    return {"clearing",
            [](auto& t) { t.click(kClear); },
            {{"clearing-tone", talu ? std::vector<double>{1139} : std::vector<double>{tone(1), tone(2)}, check}},
            talu ? 1550ms : 500ms};
}

// The pilot of mode TALU sounds from about 0.33 s after the key to about
// 0.3 s after its release: about as long as it was keyed.
Expected pilotOf(std::chrono::milliseconds keyed)
{
    const double ms = double(keyed.count());
    return {"pilot", {3300}, [ms](const json& e) { EXPECT_NEAR(e.value("length_ms", 0.0), ms, 400.0); }};
}

std::vector<Action> keying(int mode)
{
    if (mode == 0)
        return {{"ТАНГ. held 2 s", [](auto& t) { t.hold(kPushToTalk, 2s); }, {pilotOf(2s)}, 2500ms},
                {"ПРД, then ПРМ after 1.5 s", [](auto& t) { t.latch(1500ms); }, {pilotOf(1500ms)}, 2000ms}};
    const Expected down{"key-down", {2227, 2295}, nullptr}, up{"key-up", {2295, 2227}, nullptr};
    return {{"ТАНГ. pressed and released", [](auto& t) { t.strokeKey(); }, {down, up}, 200ms},
            {"ПРД, then ПРМ", [](auto& t) { t.transmitThenReceive(); }, {down, up}, 200ms}};
}

// One group per mode, each the whole way from a real click to the live
// decoder's line for a sample of what that mode sends: the first and last
// call buttons and a disabled one, role tones (each role in one of the
// modes), the clearing tone, both ways of keying; in DTIV grid calls across
// the grid and a circular. What every single button sends is the widget
// ring's to check, and that the decoder names each of those sounds right is
// DecoderCallsTest's, both in well under a second instead of minutes here.
struct ModeSample {
    int mode;
    std::vector<int> buttons;
    std::vector<int> roles;
};

std::vector<Group> groups()
{
    const ModeSample samples[] = {{0, {1, 27, 30}, {1}}, {1, {1, 28, 29}, {2}}, {2, {1, 28, 30}, {3, 4}}};
    std::vector<Group> out;
    for (const ModeSample& m : samples) {
        Group g{kModeNames[m.mode], m.mode, {}};
        for (int n : m.buttons) g.actions.push_back(pairCall(m.mode, n));
        for (int role : m.roles) g.actions.push_back(roleTone(m.mode, role));
        g.actions.push_back(clearingTone(m.mode));
        for (Action& a : keying(m.mode)) g.actions.push_back(a);
        out.push_back(g);
    }
    Group dtiv{kModeNames[3], 3, {}};
    for (auto [a, b] : {std::pair{1, 2}, std::pair{11, 10}, std::pair{6, 3}}) dtiv.actions.push_back(gridCall(a, b));
    dtiv.actions.push_back(circularCall(7));
    out.push_back(dtiv);
    return out;
}

TEST_P(DecoderConsoleTest, namesEachClickedButtonOnce)
{
    const Group& g = GetParam();
    click(modeButton(g.mode));
    std::this_thread::sleep_for(200ms);
    for (const Action& a : g.actions) {
        run(a);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, DecoderConsoleTest, ::testing::ValuesIn(groups()),
                         [](const ::testing::TestParamInfo<Group>& paramInfo) { return paramInfo.param.name; });

}  // namespace
}  // namespace talu::test
