// SPDX-License-Identifier: Apache-2.0
// Keying the pilot when the sound server fails: wherever the failure comes
// from (the switching on, the generator's clock thread, a set-up the server
// never finishes, the server going away while keyed), the operator gets one
// error box for that keying, the keying is taken back (pilot off, the text
// from before, "ПРД"/"ПРМ" as they were), the release that the box swallowed
// changes nothing, and the next keying plays once the server is back.

#include "calls/CallTables.h"
#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/audio/ManualTimer.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/PeriodicTimer.h"
#include "platform/ui/Application.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace talu::test {
namespace {

using platform::audio::kResultNoDriver;
using platform::audio::ManualTimer;
using platform::audio::PeriodicTimer;
using platform::audio::VirtualSoundCard;

constexpr const char* kPilot = "Pilot tone";
constexpr double kFramesPerMs = 22.05;

class PilotFailureTest : public WindowFixture {
protected:
    void SetUp() override
    {
        PeriodicTimer::install(timer);
        WindowFixture::SetUp();
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        PeriodicTimer::install(nullptr);
    }

    // Moves the generator's clock and the card together, then lets queued
    // hand-offs reach the window.
    void advance(uint64_t ms)
    {
        for (uint64_t i = 0; i < ms; ++i) {
            timer->tick();
            ASSERT_TRUE(form->ALSignalGen1->waitIdle());
            ++m_ms;
            card->step(uint64_t(double(m_ms) * kFramesPerMs) - card->now());
            ASSERT_TRUE(form->ALAudioOut1->waitIdle());
            QCoreApplication::processEvents();
            m_mostPilotStreams = std::max(m_mostPilotStreams, card->openOutputs(kPilot));
        }
    }

    bool pilotHeardSince(uint64_t frame) const
    {
        const auto s = card->streamSignal(kPilot, frame);
        return std::any_of(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    }

    void keyDown(bool latched)
    {
        if (latched)
            click(form->FreeButton40);
        else
            press(form->FreeButton32);
    }
    void keyUp(bool latched)
    {
        if (latched)
            click(form->FreeButton41);
        else
            release(form->FreeButton32);
    }

    // A first keying that works, so the output remembers its format and a
    // keying reopens the stream, as it does for an operator.
    void keyOnceWithoutFault()
    {
        keyDown(false);
        advance(500);
        ASSERT_TRUE(pilotHeardSince(0));
        keyUp(false);
        advance(500);
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    }

    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    uint64_t m_ms = 0;
    size_t m_mostPilotStreams = 0;
};

struct Fault {
    const char* name;
    // Applied before the keying, and after it once the key is down.
    std::function<void(VirtualSoundCard&)> before;
    std::function<void(VirtualSoundCard&)> whileKeyed;
    std::function<void(VirtualSoundCard&)> heal;
    const char* error;
};

const Fault kFaults[] = {
    {"OpenFailsOnTheUiThread", [](auto& c) { c.failOpens(kResultNoDriver, 1); }, [](auto&) {}, [](auto&) {},
     "Can't open audio device. - 6 - 6."},
    {"StartFailsOnTheClockThread", [](auto& c) { c.failStarts(kResultNoDriver, 1); }, [](auto&) {}, [](auto&) {},
     "Can't restart audio device. - 6 - 6."},
    {"SetUpNeverCompletes", [](auto& c) { c.stallOpens(); }, [](auto& c) { c.releaseStall(kResultNoDriver); },
     [](auto&) {}, "Can't open audio device. - 6 - 6."},
    {"ServerGoesWhileKeyed", [](auto&) {}, [](auto& c) { c.loseServer(); }, [](auto& c) { c.restoreServer(); },
     "Can't open audio device. - 6 - 6."},
};

struct FailureCase {
    Fault fault;
    bool latched;  // "ПРД"/"ПРМ" instead of holding "ТАНГ."
};

class PilotFailureCases : public PilotFailureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PilotFailureCases, OneBoxTheKeyingTakenBackAndTheNextKeyingHeard)
{
    const FailureCase& c = GetParam();
    keyOnceWithoutFault();
    const QString before = display();

    c.fault.before(*card);
    keyDown(c.latched);
    advance(400);  // past the 7th buffer, where playback starts
    c.fault.whileKeyed(*card);
    advance(1000);  // dozens of buffers: still one box

    ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_EQ(errors.front(), c.fault.error);
    EXPECT_EQ(display(), before) << "the display claims a keyed line";
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_FALSE(form->ALAudioOut1->Enabled());
    EXPECT_TRUE(form->FreeButton40->isEnabled()) << "ПРД must be pressable again";
    EXPECT_FALSE(form->FreeButton32->isPressedLook());

    // The release (or ПРМ) the box took: nothing to switch off any more.
    if (!c.latched) keyUp(false);
    EXPECT_EQ(display(), before);
    EXPECT_EQ(errors.size(), 1);

    c.fault.heal(*card);
    for (int round = 0; round < 3; ++round) {
        const uint64_t from = card->now();
        keyDown(c.latched);
        advance(400);
        EXPECT_TRUE(pilotHeardSince(from)) << "keying " << round << " after the failure is silent";
        EXPECT_EQ(display(), "PRD-3300");
        keyUp(c.latched);
        advance(400);
    }
    EXPECT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_LE(m_mostPilotStreams, 1u);
}

std::vector<FailureCase> allCases()
{
    std::vector<FailureCase> cases;
    for (const Fault& f : kFaults)
        for (bool latched : {false, true}) cases.push_back({f, latched});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, PilotFailureCases, ::testing::ValuesIn(allCases()), [](const auto& paramInfo) {
    return std::string(paramInfo.param.fault.name) + (paramInfo.param.latched ? "_Latched" : "_Held");
});

// A server slower than any wait of the window: the keying returns with its
// text shown and the stream still being set up; once the server answers the
// pilot plays, and nothing is reported.
TEST_F(PilotFailureTest, AStalledSetUpPlaysOnceTheServerAnswers)
{
    keyOnceWithoutFault();
    card->stallOpens();
    const uint64_t from = card->now();
    keyDown(false);
    EXPECT_EQ(display(), "PRD-3300");
    EXPECT_TRUE(form->ALAudioOut1->Enabled());
    EXPECT_EQ(card->settingUpOutputs(kPilot), 1u);
    advance(1000);
    const uint64_t answered = card->now();
    EXPECT_FALSE(pilotHeardSince(from)) << "heard before the server answered";
    card->releaseStall();
    advance(200);
    EXPECT_TRUE(pilotHeardSince(answered)) << "the keying was lost";
    keyUp(false);
    advance(500);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(m_mostPilotStreams, 1u);
}

// Released while the server has not answered yet: the release applies at
// once (the window never waits for the set-up), and what the short press
// made plays when the server answers, as for any short press.
TEST_F(PilotFailureTest, AReleaseDuringTheSetUpAppliesAtOnce)
{
    keyOnceWithoutFault();
    card->stallOpens();
    keyDown(false);
    advance(200);
    keyUp(false);
    EXPECT_EQ(display(), "PRM- - - -");
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_FALSE(form->ALAudioOut1->Enabled());
    const uint64_t answered = card->now();
    card->releaseStall();
    advance(400);
    const auto played = card->streamSignal(kPilot, answered);
    const auto sounding = std::count_if(played.begin(), played.end(), [](int16_t v) { return v != 0; });
    EXPECT_NEAR(double(sounding), 4 * 1024, 1024) << "the buffers of the 0.2 s press";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// A failure that comes after the keying ended, or after the display was
// written by another command, is still told, and takes back nothing that
// is not the keying's.
TEST_F(PilotFailureTest, ALateFailureLeavesTextsItDidNotWrite)
{
    keyOnceWithoutFault();
    card->stallOpens();
    click(form->FreeButton40);  // ПРД
    advance(100);
    click(form->FreeButton5);  // a call writes the display meanwhile
    const QString call = display();
    ASSERT_NE(call, "PRD-3300");
    card->releaseStall(kResultNoDriver);
    advance(50);
    ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_EQ(display(), call);
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    // As before the keying: at start both can be pressed.
    EXPECT_TRUE(form->FreeButton40->isEnabled());
    EXPECT_TRUE(form->FreeButton41->isEnabled());
}

// A failure that reaches the window while a call queues its blocks waits
// for the call: the box could not take OK while operator input is held.
TEST_F(PilotFailureTest, AFailureDuringACallIsShownOnceTheCallIsQueued)
{
    keyOnceWithoutFault();
    card->stallOpens();
    click(form->FreeButton40);  // ПРД: the pilot stream still being set up
    console::SetCallMode(3);
    uint64_t writtenAtBox = 0;
    platform::ui::TApplication::setErrorSink([&](const QString&, const QString& text) {
        errors << text;
        writtenAtBox = toneWritten();
    });
    QTimer::singleShot(0, form.get(), [&] { card->releaseStall(kResultNoDriver); });
    click(form->FreeButton44);  // the longest call
    eventually([&] { return !errors.isEmpty(); }, std::chrono::milliseconds(500), WhileWaiting::ProcessEvents);
    ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_EQ(writtenAtBox, toneWritten()) << "the box came up while the call was being queued";
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
}

}  // namespace
}  // namespace talu::test
