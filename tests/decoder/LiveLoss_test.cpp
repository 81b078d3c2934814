// SPDX-License-Identifier: Apache-2.0
// The live loop on the virtual card, when its decoding thread falls behind
// the capture and part of the line is dropped: each loss is told once, with
// its length and place, and silence in its stead keeps the calls after it
// named and timed right.

#include "calls/CallTables.h"
#include "decoder/EventFormat.h"
#include "decoder/LineFixture.h"
#include "decoder/LiveInput.h"
#include "platform/audio/VirtualSoundCard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using talu::decoder::Event;
using talu::decoder::EventKind;
using talu::decoder::LineLoss;

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using platform::audio::VirtualSoundCard;

constexpr uint32_t kRate = 24000;  // what live capture asks of the card
constexpr double kBlock = 1103.0 / 22050.0;
constexpr uint64_t kStep = 240;  // the card's clock moves 10 ms at a time
// Room after each call for its event, the capture's queued buffers and the
// loss, before the next call begins.
constexpr double kGapSeconds = 2.5;

// Mode TALU's button n as plain sines: 15 blocks of each tone.
Signal taluCall(int n)
{
    Signal s = sine(calls::ToneFrequencies[size_t(calls::PairCodesFirst[size_t(n)])], 15 * kBlock, 0.85, kRate);
    append(s, sine(calls::ToneFrequencies[size_t(calls::PairCodesSecond[size_t(n)])], 15 * kBlock, 0.85, kRate));
    return s;
}

struct Line {
    std::vector<int16_t> samples;
    std::vector<uint64_t> callStarts;  // frames
};

Line lineOf(const std::vector<int>& buttons)
{
    Signal s = silence(0.4, kRate);
    std::vector<uint64_t> starts;
    for (int n : buttons) {
        starts.push_back(s.size());
        append(s, taluCall(n));
        append(s, silence(kGapSeconds, kRate));
    }
    Line line{{}, starts};
    for (float v : s) line.samples.push_back(int16_t(std::lround(v * 32767.0f)));
    return line;
}

struct LossCase {
    const char* name;
    std::vector<int> buttons;
    std::vector<double> lossAfter;  // seconds dropped once each call is named (0: none)
};

void PrintTo(const LossCase& c, std::ostream* os)
{
    *os << c.name;
}

// decodeLive on its own thread, with SIGINT and SIGTERM blocked there as the
// program does; its emit callback can hold the thread while the card runs on.
class LiveRun {
public:
    explicit LiveRun(std::shared_ptr<VirtualSoundCard> card) : m_card(std::move(card))
    {
        m_device.lines.push_back({0, [this](const Event& e) { onEvent(e); }, {}});
        m_device.started = [this](auto) { ++m_starts; };
        m_device.lost = [this](const LineLoss& loss) {
            std::lock_guard lock(m_mutex);
            m_losses.push_back(loss);
        };
        m_thread = std::thread([this] { run(); });
    }

    ~LiveRun()
    {
        release();
        if (m_thread.joinable()) stop();
    }

    // The next event holds the decoding thread until release().
    void holdAtNextEvent() { m_holdNext = true; }
    bool holding() const { return m_holding; }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_released.notify_all();
    }

    void stop()
    {
        pthread_kill(m_thread.native_handle(), SIGINT);
        release();
        m_thread.join();
    }

    bool failed() const { return m_failed; }
    std::string error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<LineLoss> losses() const
    {
        std::lock_guard lock(m_mutex);
        return m_losses;
    }
    int starts() const { return m_starts; }

private:
    void run()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        try {
            decoder::decodeLive(m_card, {m_device});
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_error = e.what();
            m_failed = true;
        }
    }

    void onEvent(const Event& e)
    {
        std::unique_lock lock(m_mutex);
        m_events.push_back(e);
        if (!m_holdNext.exchange(false)) return;
        m_holding = true;
        m_released.wait(lock, [this] { return !m_holding; });
    }

    std::shared_ptr<VirtualSoundCard> m_card;
    decoder::LiveDevice m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::atomic<bool> m_holdNext{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_starts{0};
    std::string m_error;
    std::vector<Event> m_events;
    std::vector<LineLoss> m_losses;
    std::thread m_thread;
};

class LiveLossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LiveLossTest, LossIsToldOnceAndLaterCallsKeepNameAndTime)
{
    const LossCase& c = GetParam();
    const Line line = lineOf(c.buttons);
    auto card = VirtualSoundCard::create(kRate);
    card->setInputSignal(
        [&line](uint64_t frame) { return frame < line.samples.size() ? line.samples[size_t(frame)] : int16_t(0); });
    LiveRun run(card);
    ASSERT_TRUE(eventually([&] { return card->captureRoom() > 0 || run.failed(); }, 10s)) << "capture never started";
    ASSERT_FALSE(run.failed()) << run.error();

    // Where each loss must be told: its first frame and its length.
    std::vector<std::pair<uint64_t, uint64_t>> dropped;
    size_t named = 0;
    size_t holdAt = 0;  // the call whose event holds the decoder
    if (c.lossAfter[0] > 0) run.holdAtNextEvent();
    while (card->now() < line.samples.size()) {
        // In step with the decoder: never more than its queued buffers take.
        ASSERT_TRUE(eventually([&] { return run.holding() || card->captureRoom() >= kStep; }, 10s))
            << "the decoder stopped taking buffers";
        if (run.holding()) {
            const auto frames = uint64_t(c.lossAfter[holdAt] * kRate);
            const uint64_t before = card->droppedInputFrames();
            card->step(card->captureRoom() + frames);
            ASSERT_EQ(card->droppedInputFrames() - before, frames);
            dropped.emplace_back(card->now() - frames, frames);
            ASSERT_TRUE(holdAt + 1 >= c.buttons.size() || card->now() < line.callStarts[holdAt + 1])
                << "the loss ran into the next call: lengthen the gap";
            run.release();
        } else {
            card->step(kStep);
        }
        const size_t heard = run.events().size();
        if (heard > named) {
            named = heard;
            if (named < c.lossAfter.size() && c.lossAfter[named] > 0) {
                holdAt = named;
                run.holdAtNextEvent();
            }
        }
    }
    ASSERT_TRUE(eventually([&] { return run.events().size() >= c.buttons.size(); }, 10s)) << describe(run.events());
    run.stop();
    ASSERT_FALSE(run.failed()) << run.error();
    EXPECT_EQ(run.starts(), 1);

    const std::vector<LineLoss> losses = run.losses();
    ASSERT_EQ(losses.size(), dropped.size()) << "each loss is told once";
    for (size_t i = 0; i < losses.size(); ++i) {
        SCOPED_TRACE("loss " + std::to_string(i));
        EXPECT_EQ(losses[i].frames, dropped[i].second);
        EXPECT_NEAR(losses[i].lengthMs, double(dropped[i].second) * 1000.0 / kRate, 1e-9);
        EXPECT_NEAR(losses[i].atSeconds, double(dropped[i].first) / kRate, 1e-9) << "told at the wrong place";
    }
    const std::vector<Event> events = run.events();
    ASSERT_EQ(events.size(), c.buttons.size()) << describe(events);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(events[i].kind, EventKind::PairCall);
        EXPECT_EQ(events[i].identity.button, c.buttons[i]);
        EXPECT_EQ(events[i].identity.modes, std::vector<std::string>{"TALU"});
        EXPECT_NEAR(events[i].startSeconds, double(line.callStarts[i]) / kRate, 0.005) << "time drifted";
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, LiveLossTest,
                         ::testing::Values(LossCase{"none", {5, 14}, {0, 0}},
                                           LossCase{"one_between_two_calls", {5, 14}, {0.5, 0}},
                                           LossCase{"one_after_each_of_two_calls", {5, 14, 23}, {0.3, 1.0, 0}}),
                         [](const ::testing::TestParamInfo<LossCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

// Lost just before the run ends: nothing is captured after the loss, and
// it is still told, once.
TEST(LiveLossAtTheEndTest, LossJustBeforeTheStopIsTold)
{
    const Line line = lineOf({5});
    auto card = VirtualSoundCard::create(kRate);
    card->setInputSignal(
        [&line](uint64_t frame) { return frame < line.samples.size() ? line.samples[size_t(frame)] : int16_t(0); });
    LiveRun run(card);
    ASSERT_TRUE(eventually([&] { return card->captureRoom() > 0 || run.failed(); }, 10s)) << "capture never started";
    run.holdAtNextEvent();
    while (!run.holding()) {
        ASSERT_LT(card->now(), line.samples.size()) << "the call was never named";
        ASSERT_TRUE(eventually([&] { return run.holding() || card->captureRoom() >= kStep; }, 10s))
            << "the decoder stopped taking buffers";
        if (!run.holding()) card->step(kStep);
    }
    const uint64_t frames = kRate / 5;
    card->step(card->captureRoom() + frames);
    run.stop();  // the signal waits until the held thread goes on
    ASSERT_FALSE(run.failed()) << run.error();
    const std::vector<LineLoss> losses = run.losses();
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].frames, frames);
    ASSERT_EQ(run.events().size(), 1u) << describe(run.events());
    EXPECT_EQ(run.events()[0].identity.button, 5);
}

// The line the program prints: the length rounded to the millisecond, and the
// wall-clock time of the loss's start, the first sample's time plus its place.
TEST(LossNoticeTest, SaysHowLongAndWhen)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 23;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 55;
    tm.tm_isdst = -1;
    const auto first = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + 289ms;
    const std::string notice = decoder::lossNotice({1.5, 2305, 2305 * 1000.0 / kRate}, first);
    EXPECT_EQ(notice.rfind("96 ms ", 0), 0u) << notice;
    EXPECT_NE(notice.find(decoder::kLossWords), std::string::npos) << notice;
    EXPECT_NE(notice.find(" 12:34:56.789"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
}

}  // namespace
}  // namespace talu::test
