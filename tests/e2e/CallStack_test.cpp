// SPDX-License-Identifier: Apache-2.0
// The call stack as the operator and a screen reader meet it: the built
// console on a private X server and sound server, its window "Вызовы" read
// over a private accessibility bus. Calls of every family played into the
// line from outside appear as heard rows, named, in order, soon after each
// call's end; the console's own calls are listed once as sent and marked
// heard; a call back from a heard row plays exactly what the clicks on its
// buttons play.

#include "calls/ModeTable.h"
#include "e2e/WindowPoints.h"
#include "support/AtspiBus.h"
#include "support/ConsoleUnderX.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"
#include "support/ToneFixture.h"
#include "tones/Audio.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Rows = AtspiTableWatch::Rows;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 22050;

// A call of the console's, rendered here on a virtual card: what another
// console would put on the line.
struct Reference {
    const char* call;  // its name in the stack
    int mode;
    std::function<void()> play;
};

class CallStackUnderX : public ToneOutputFixture {
protected:
    void SetUp() override
    {
        ToneOutputFixture::SetUp();
        char dir[] = "/tmp/talu-stack-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        ASSERT_TRUE(m_bus.start(m_dir)) << m_bus.lastError();
    }

    void TearDown() override
    {
        m_console.program().kill();
        m_bus.stop();
        std::filesystem::remove_all(m_dir);
        ToneOutputFixture::TearDown();
    }

    void startConsole()
    {
        const std::string failed = m_console.start(m_bus.environment());
        ASSERT_EQ(failed, "");
        std::vector<std::string> env = m_bus.environment();
        env.push_back("DISPLAY=" + m_console.x().display());
        ASSERT_TRUE(m_watch.start(env, "TALU", "Вызовы", 120s, m_dir));
        ASSERT_TRUE(m_watch.waitReady(20s)) << m_watch.log();
        ASSERT_TRUE(m_recorder.start());
    }

    void click(Point p) { ASSERT_TRUE(m_console.x().click(m_console.window(), p.x, p.y)); }

    std::vector<int16_t> render(const Reference& r)
    {
        tones::SetModeRow(calls::FindModeRow(r.mode));
        const uint64_t from = card->now();
        r.play();
        card->stepUntilIdle(uint64_t(30 * kRate));
        tones::SetModeRow(calls::FindModeRow(0));
        return card->streamSignal("Tone output", from);
    }

    // The newest rows once there are `count`, or empty after `timeout`.
    std::optional<AtspiTableWatch::Change> rowsOnceThereAre(size_t count, std::chrono::milliseconds timeout)
    {
        return m_watch.waitFor([count](const Rows& rows) { return rows.size() >= count; }, timeout);
    }

    // Waits until row 0 (the newest) reads `direction`.
    bool topReads(const std::string& direction, std::chrono::milliseconds timeout)
    {
        return m_watch.waitFor([&](const Rows& rows) { return !rows.empty() && rows[0][1] == direction; }, timeout)
            .has_value();
    }

    std::string m_dir;
    AtspiBus m_bus;
    ConsoleUnderX m_console;
    AtspiTableWatch m_watch;
    PulseRecorder m_recorder;
};

TEST_F(CallStackUnderX, CallsFromElsewhereAreListedInOrderSoonAfterTheirEnd)
{
    const Reference refs[] = {
        {"TALU 05 \"7 - 15\"", 0, [] { tones::PlayPairCall(5); }},
        {"SR34sip1 27 \"2 - 14\"", 1, [] { tones::PlayPairCall(27); }},
        {"SR34sip2 14 \"17 - 12\"", 2, [] { tones::PlayPairCall(14); }},
        {"DTIV 8 - 2", 3, [] { tones::PlayDtivCall(8, 2); }},
        {"Circular 2/7", 3, [] { tones::PlayCircular(7); }},
        {"LOK-1000", 1, [] { tones::PlayRoleTone(3); }},
        {"OTB-1139", 0, [] { tones::PlayClearTone(); }},
        {"PRD-2227/2295", 1, [] { tones::PlayPttKeyDown(); }},
        {"PRM-2295/2227", 1, [] { tones::PlayPttKeyUp(); }},
    };
    // One stream: each call, then 0.6 s of silence; where each call ends in it.
    std::vector<int16_t> stream;
    std::vector<size_t> ends;
    for (const Reference& r : refs) {
        const std::vector<int16_t> call = render(r);
        stream.insert(stream.end(), call.begin(), call.end());
        ends.push_back(stream.size());
        stream.insert(stream.end(), size_t(0.6 * kRate), 0);
    }
    startConsole();
    const size_t before = m_recorder.frames();
    PulseChild player = playThroughPacat(m_console.daemon(), stream);
    ASSERT_TRUE(player.wait(90s).has_value());
    const auto last = rowsOnceThereAre(std::size(refs), 5s);
    ASSERT_TRUE(last) << m_watch.log();

    // Where the stream began on the line, and so when each call ended there.
    ASSERT_TRUE(m_recorder.waitForMoreFrames(kRate / 2, 5s));
    const std::vector<int16_t> line = m_recorder.samples();
    const auto at = findSequence(line, std::span(stream).first(ends[0]), 0, before);
    ASSERT_TRUE(at) << "the first call is not on the line whole";
    const auto arrival = m_recorder.arrivalOf(*at);
    ASSERT_TRUE(arrival);
    const Clock::time_point streamStart = arrival->time
                                          - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              double(arrival->framesAfterInChunk) / kRate));

    const std::vector<AtspiTableWatch::Change> changes = m_watch.changes();
    for (size_t k = 0; k < std::size(refs); ++k) {
        SCOPED_TRACE(refs[k].call);
        // The first change that lists call k on top.
        const auto listed = std::find_if(changes.begin(), changes.end(),
                                         [&](const AtspiTableWatch::Change& c) { return c.rows.size() == k + 1; });
        ASSERT_NE(listed, changes.end()) << m_watch.log();
        EXPECT_EQ(listed->rows[0][2], refs[k].call);
        EXPECT_EQ(listed->rows[0][1], "принят");
        const auto end = streamStart
                         + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(double(ends[k]) / kRate));
        const double late = std::chrono::duration<double>(listed->time - end).count();
        // Within 0.2 s of its end, as read over the bus every 20 ms.
        EXPECT_LT(late, 0.2 + 0.03) << "listed " << late << " s after its end";
        EXPECT_GT(late, -0.05) << "listed before it ended";
    }
    // Oldest at the bottom: the first call is the last row.
    EXPECT_EQ(last->rows.back()[2], refs[0].call);
}

struct OwnCall {
    const char* call;
    std::vector<Point> clicks;
    std::chrono::milliseconds sounds;  // until it ends, or the next call cuts it
};

TEST_F(CallStackUnderX, OwnCallsAreListedOnceAndMarkedHeardAndACallBackSendsTheSame)
{
    const std::vector<OwnCall> calls = {
        {"SR34sip2 14 \"17 - 12\"", {modeButton(2), callButton(14)}, 1000ms},
        {"DTIV 4 - 9", {modeButton(3), gridButton(4, 9)}, 2900ms},
        // "Циркуляр 2 / 11" on the DTIV panel over the readout, cut after 3 s.
        {"Circular 2/11", {{316 + 158 + 140 / 2, 168 + 14 + 33 / 2}}, 3000ms},
        // The grid covers the bottom row: out of mode DTIV first.
        {"OTB-1071/1207", {modeButton(1), bottomRow(406, 209)}, 1000ms},
        {"DSP-1400", {bottomRow(190, 49)}, 2000ms},  // cut by the next call
        {"TALU 05 \"7 - 15\"", {modeButton(0), callButton(5)}, 2000ms},
    };
    startConsole();
    size_t rows = 0;
    for (const OwnCall& c : calls) {
        SCOPED_TRACE(c.call);
        for (const Point& p : c.clicks) click(p);
        ++rows;
        const auto listed = rowsOnceThereAre(rows, 5s);
        ASSERT_TRUE(listed) << m_watch.log();
        EXPECT_EQ(listed->rows[0][2], c.call);
        std::this_thread::sleep_for(c.sounds);
    }
    // Keying: the pilot in mode TALU ("ПРД", then "ПРМ"), the key bursts in
    // mode SR34sip1 ("ТАНГ." held).
    click(bottomRow(80, 49));
    ASSERT_TRUE(rowsOnceThereAre(++rows, 5s));
    std::this_thread::sleep_for(1500ms);
    click(bottomRow(128, 49));
    click(modeButton(1));
    const Point ptt = bottomRow(10, 69);
    ASSERT_TRUE(m_console.x().pressLeft(m_console.window(), ptt.x, ptt.y));
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(m_console.x().releaseLeft(m_console.window(), ptt.x, ptt.y));
    rows += 2;
    std::this_thread::sleep_for(1500ms);
    const Rows final = m_watch.changes().back().rows;
    ASSERT_EQ(final.size(), rows) << "a call listed twice: " << m_watch.log();
    EXPECT_EQ(final[0][2], "PRM-2295/2227");
    EXPECT_EQ(final[1][2], "PRD-2227/2295");
    EXPECT_EQ(final[2][2], "PRD-3300");
    for (size_t k = 0; k < final.size(); ++k) {
        SCOPED_TRACE(final[k][2]);
        EXPECT_EQ(final[k][1].rfind("передан, услышан", 0), 0u) << final[k][1];
    }

    // A heard call from elsewhere, then Tab to the stack and Enter on it: the
    // same call, sample for sample.
    const std::vector<int16_t> call = render({"", 1, [] { tones::PlayPairCall(9); }});
    std::this_thread::sleep_for(1500ms);
    PulseChild player = playThroughPacat(m_console.daemon(), call);
    ASSERT_TRUE(player.wait(10s).has_value());
    ASSERT_TRUE(topReads("принят", 3s)) << m_watch.log();
    const size_t from = m_recorder.frames();
    ASSERT_TRUE(m_console.x().focus(m_console.window()));
    ASSERT_TRUE(m_console.x().key("Tab"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(m_console.x().key("Return"));
    ASSERT_TRUE(m_recorder.waitForMoreFrames(kRate, 5s));
    const auto found = findSequence(m_recorder.samples(), call, 0, from);
    EXPECT_TRUE(found) << "matched " << longestMatchedPrefix(m_recorder.samples(), call) << " of " << call.size();
    EXPECT_TRUE(topReads("передан, услышан", 3s)) << m_watch.log();
}

}  // namespace
}  // namespace talu::test
