// SPDX-License-Identifier: Apache-2.0
// A storm of random operator input over the real window: presses, releases,
// double clicks, right-button clicks and releases outside, on every button
// the pointer can reach in every mode, with mode changes, card steps and
// pilot clock ticks in between, and now and then a burst of input posted at
// once so that it arrives while a sequence is still generating. After every
// gesture the transmit state must match a model of the transmit table, the
// tone output must hold one sequence's blocks at most, and at the end no
// queued block was refilled and every sequence was heard whole or cut off
// by the next one only.
//
// The seed is printed; TALU_STORM_SEED=<n> replays a run.

#include "console/CallModes.h"
#include "platform/audio/ManualTimer.h"
#include "platform/audio/PeriodicTimer.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using console::TForm1;
using platform::audio::ManualTimer;
using platform::audio::PeriodicTimer;
using platform::ui::TFreeButton;

constexpr int kGestures = 1000;
constexpr uint64_t kBlockFrames = 1103;

enum class Role { Ptt, Transmit, Receive, Mode, Call, Clear, RoleTone, Circular, Grid, None };

struct ButtonRole {
    Role role = Role::None;
    int value = 0;  // the mode of a mode button, the circular's a
};

// Blocks a command's sequence queues in a mode; 0 when it starts none.
int sequenceBlocks(Role role, int value, int mode)
{
    switch (role) {
    case Role::Call: return mode == 0 ? 30 : mode == 3 ? 0 : 10;
    case Role::Clear: return mode == 0 ? 31 : 10;
    case Role::RoleTone: return 400;
    case Role::Ptt:
    case Role::Transmit:
    case Role::Receive: return mode == 0 ? 0 : 4;
    case Role::Circular: return 32 * value + 33;
    case Role::Grid: return 48;
    default: return 0;
    }
}

// The transmit table: what each delivered handler event does to the four
// pieces of transmit state, plus the mode and the last sequence started.
struct Model {
    int mode = 0;
    bool generator = false;
    bool output = false;
    bool transmitEnabled = true;
    bool receiveEnabled = true;
    int lastSequenceBlocks = 0;
    bool sequenceStarted = false;  // in the gesture under way

    bool enabled(const ButtonRole& b, const TFreeButton* w) const
    {
        if (b.role == Role::Transmit) return transmitEnabled;
        if (b.role == Role::Receive) return receiveEnabled;
        return w->isEnabled();
    }
    void startSequence(const ButtonRole& b)
    {
        const int blocks = sequenceBlocks(b.role, b.value, mode);
        if (blocks == 0) return;
        lastSequenceBlocks = blocks;
        sequenceStarted = true;
    }
    void keyDown(const ButtonRole& b)
    {
        if (mode == 0)
            generator = true;
        else
            startSequence(b);
        output = true;
    }
    void keyUp(const ButtonRole& b)
    {
        if (mode == 0)
            generator = false;
        else
            startSequence(b);
        output = false;
    }
    void mouseDown(const ButtonRole& b)
    {
        if (b.role == Role::Ptt) keyDown(b);
    }
    void mouseUp(const ButtonRole& b)
    {
        if (b.role == Role::Ptt) keyUp(b);
    }
    void click(const ButtonRole& b)
    {
        switch (b.role) {
        case Role::Transmit:
            keyDown(b);
            transmitEnabled = false;
            receiveEnabled = true;
            break;
        case Role::Receive:
            keyUp(b);
            transmitEnabled = true;
            receiveEnabled = false;
            break;
        case Role::Mode: mode = b.value; break;
        case Role::Ptt:
        case Role::None: break;
        default: startSequence(b);
        }
    }
};

enum class Gesture { Click, DoubleClick, ReleaseOutside, RightClick };

struct Planned {
    Gesture gesture;
    QWidget* target;
    QPoint at;
};

struct SequenceStart {
    uint64_t frame;
    int blocks;
    int gesture;
};

class ClickStormTest : public WindowFixture {
protected:
    void SetUp() override
    {
        PeriodicTimer::install(timer);
        WindowFixture::SetUp();
        for (int n = 1; n <= 30; ++n) roles[form->callButton(n)] = {Role::Call, n};
        roles[form->FreeButton31] = {Role::Clear, 0};
        roles[form->FreeButton32] = {Role::Ptt, 0};
        for (TFreeButton* b : {form->FreeButton33, form->FreeButton34, form->FreeButton35, form->FreeButton36})
            roles[b] = {Role::RoleTone, 0};
        roles[form->FreeButton37] = {Role::Mode, 0};
        roles[form->FreeButton38] = {Role::Mode, 1};
        roles[form->FreeButton39] = {Role::Mode, 2};
        roles[form->FreeButton42] = {Role::Mode, 3};
        roles[form->FreeButton40] = {Role::Transmit, 0};
        roles[form->FreeButton41] = {Role::Receive, 0};
        roles[form->FreeButton43] = {Role::Circular, 7};
        roles[form->FreeButton44] = {Role::Circular, 11};
        for (int a = 1; a <= 11; ++a)
            for (int b = 1; b <= 11; ++b) roles[form->dtivButton(a, b)] = {a == b ? Role::None : Role::Grid, 0};
        for (const auto& [button, role] : roles) buttons.push_back(button);
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        PeriodicTimer::install(nullptr);
    }

    static uint32_t seed()
    {
        if (const char* s = std::getenv("TALU_STORM_SEED")) return uint32_t(std::strtoul(s, nullptr, 10));
        return std::random_device{}();
    }

    // A button picked at random (transmit and mode buttons more often), and
    // what the pointer over its middle really reaches in the current stack.
    Planned plan(Gesture g)
    {
        static TFreeButton* TForm1::* const kFavoured[] = {&TForm1::FreeButton32, &TForm1::FreeButton40,
                                                           &TForm1::FreeButton41, &TForm1::FreeButton37,
                                                           &TForm1::FreeButton38, &TForm1::FreeButton39,
                                                           &TForm1::FreeButton42};
        TFreeButton* picked = pick(3) == 0 ? form.get()->*kFavoured[pick(std::size(kFavoured))]
                                           : buttons[pick(buttons.size())];
        const QPoint inWindow = picked->mapTo(form.get(), QPoint(picked->width() / 2, picked->height() / 2));
        QWidget* target = form->childAt(inWindow);
        if (!target) target = form.get();
        return {g, target, target->mapFrom(form.get(), inWindow)};
    }

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    // The handler events a gesture raises on a button, applied to the model.
    void expect(const Planned& p)
    {
        auto* button = qobject_cast<TFreeButton*>(p.target);
        if (!button || !roles.count(button)) return;
        const ButtonRole b = roles[button];
        auto press = [&] {
            if (model.enabled(b, button)) model.mouseDown(b);
            return model.enabled(b, button);
        };
        switch (p.gesture) {
        case Gesture::Click:
        case Gesture::DoubleClick:
            if (!press()) return;
            model.click(b);
            model.mouseUp(b);
            // The second press of a double click raises no click.
            if (p.gesture == Gesture::DoubleClick && press()) model.mouseUp(b);
            break;
        case Gesture::ReleaseOutside:
        case Gesture::RightClick:
            if (press()) model.mouseUp(b);
            break;
        }
    }

    void deliver(const Planned& p)
    {
        QWidget* w = p.target;
        const QPoint outside(-3, -3);
        switch (p.gesture) {
        case Gesture::Click: QTest::mouseClick(w, Qt::LeftButton, {}, p.at); break;
        case Gesture::DoubleClick:
            QTest::mousePress(w, Qt::LeftButton, {}, p.at);
            QTest::mouseRelease(w, Qt::LeftButton, {}, p.at);
            QTest::mouseDClick(w, Qt::LeftButton, {}, p.at);
            QTest::mouseRelease(w, Qt::LeftButton, {}, p.at);
            break;
        case Gesture::ReleaseOutside:
            QTest::mousePress(w, Qt::LeftButton, {}, p.at);
            QTest::mouseRelease(w, Qt::LeftButton, {}, outside);
            break;
        case Gesture::RightClick: QTest::mouseClick(w, Qt::RightButton, {}, p.at); break;
        }
    }

    // Posted all at once: the first command's sequence is still generating
    // when the rest arrive.
    static void post(const Planned& p)
    {
        auto send = [&](QEvent::Type type, Qt::MouseButton button, QPoint at) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
            QCoreApplication::postEvent(p.target, new QMouseEvent(type, QPointF(at), QPointF(p.target->mapToGlobal(at)),
                                                                  button, held, Qt::NoModifier));
        };
        const QPoint outside(-3, -3);
        switch (p.gesture) {
        case Gesture::Click:
            send(QEvent::MouseButtonPress, Qt::LeftButton, p.at);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, p.at);
            break;
        case Gesture::DoubleClick:
            send(QEvent::MouseButtonPress, Qt::LeftButton, p.at);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, p.at);
            send(QEvent::MouseButtonDblClick, Qt::LeftButton, p.at);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, p.at);
            break;
        case Gesture::ReleaseOutside:
            send(QEvent::MouseButtonPress, Qt::LeftButton, p.at);
            send(QEvent::MouseButtonRelease, Qt::LeftButton, outside);
            break;
        case Gesture::RightClick:
            send(QEvent::MouseButtonPress, Qt::RightButton, p.at);
            send(QEvent::MouseButtonRelease, Qt::RightButton, p.at);
            break;
        }
    }

    // Lets the card play on and the pilot clock run between gestures.
    void passTime()
    {
        const size_t kind = pick(40);
        if (kind < 16)
            card->step(pick(3000));
        else if (kind < 28)
            card->step(pick(12) * kBlockFrames);
        else if (kind < 32)
            card->step(pick(60) * kBlockFrames);
        else if (kind == 32)
            card->step(401 * kBlockFrames);  // whatever is queued plays out
        if (pick(3) == 0) timer->tick(pick(150));
        QCoreApplication::processEvents();
    }

    void checkState(int gesture)
    {
        SCOPED_TRACE("after gesture " + std::to_string(gesture));
        ASSERT_EQ(console::CallMode, model.mode);
        ASSERT_EQ(form->ALSignalGen1->Enabled(), model.generator);
        ASSERT_EQ(form->ALAudioOut1->Enabled(), model.output);
        ASSERT_EQ(form->FreeButton40->isEnabled(), model.transmitEnabled);
        ASSERT_EQ(form->FreeButton41->isEnabled(), model.receiveEnabled);
        ASSERT_LE(toneQueued(), size_t(model.lastSequenceBlocks)) << "blocks of two sequences queued at once";
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    }

    // Partitions the tone output's played blocks by the sequence whose
    // start they followed: each sequence's blocks play back to back from
    // its start, and stop early only where the next sequence begins.
    void checkEverySequenceWholeOrCutByTheNext(const std::vector<SequenceStart>& starts)
    {
        const auto played = card->playedBlocks("Tone output");
        size_t row = 0;
        for (size_t s = 0; s < starts.size(); ++s) {
            const SequenceStart& seq = starts[s];
            const uint64_t next = s + 1 < starts.size() ? starts[s + 1].frame : std::numeric_limits<uint64_t>::max();
            SCOPED_TRACE("sequence of gesture " + std::to_string(seq.gesture) + ", " + std::to_string(seq.blocks)
                         + " blocks from frame " + std::to_string(seq.frame));
            std::vector<platform::audio::VirtualSoundCard::PlayedBlock> mine;
            while (row < played.size() && played[row].startFrame < next) mine.push_back(played[row++]);
            ASSERT_LE(mine.size(), size_t(seq.blocks));
            uint64_t at = seq.frame;
            for (size_t i = 0; i < mine.size(); ++i) {
                ASSERT_EQ(mine[i].startFrame, at) << "block " << i << " not back to back";
                const bool last = i + 1 == mine.size();
                if (mine[i].cut) {
                    ASSERT_TRUE(last) << "block " << i << " cut inside its sequence";
                    ASSERT_EQ(mine[i].endFrame, next) << "cut off, but not by the next sequence";
                } else {
                    ASSERT_EQ(mine[i].endFrame - mine[i].startFrame, kBlockFrames);
                }
                at = mine[i].endFrame;
            }
            const bool whole = mine.size() == size_t(seq.blocks) && !mine.back().cut;
            if (whole) continue;
            ASSERT_LT(s + 1, starts.size()) << "the last sequence was not heard whole";
            ASSERT_EQ(at, next) << "stopped before the next sequence began";
        }
        EXPECT_EQ(row, played.size());
    }

    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    std::map<TFreeButton*, ButtonRole> roles;
    std::vector<TFreeButton*> buttons;
    std::mt19937 rng;
    Model model;
};

TEST_F(ClickStormTest, RandomInputKeepsTransmitStateToneQueueAndSoundConsistent)
{
    const uint32_t s = seed();
    std::cout << "click storm seed " << s << " (TALU_STORM_SEED to replay)\n";
    RecordProperty("seed", std::to_string(s));
    SCOPED_TRACE("seed " + std::to_string(s));
    rng.seed(s);

    std::vector<SequenceStart> starts;
    for (int g = 0; g < kGestures; ++g) {
        model.sequenceStarted = false;
        const size_t kind = pick(20);
        if (kind < 3) {
            // A burst of commands other than mode changes, which would move
            // what the pointer reaches under the later ones.
            const size_t n = 2 + pick(4);
            std::vector<Planned> burst;
            while (burst.size() < n) {
                Planned p = plan(Gesture(pick(4)));
                auto* b = qobject_cast<TFreeButton*>(p.target);
                if (b && roles.count(b) && roles[b].role == Role::Mode) continue;
                burst.push_back(p);
            }
            for (const Planned& p : burst) expect(p), post(p);
            for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
        } else {
            const Planned p = plan(Gesture(kind < 10 ? 0 : kind < 13 ? 1 : kind < 16 ? 2 : 3));
            expect(p);
            deliver(p);
        }
        if (model.sequenceStarted) starts.push_back({card->now(), model.lastSequenceBlocks, g});
        checkState(g);
        if (HasFatalFailure()) return;
        passTime();
    }

    card->step(400 * kBlockFrames);  // the last sequence plays out
    EXPECT_EQ(card->rewrittenBlocks(), 0u) << "a queued block was refilled";
    ASSERT_FALSE(starts.empty());
    checkEverySequenceWholeOrCutByTheNext(starts);
    std::cout << "click storm: " << kGestures << " gestures, " << starts.size() << " sequences, "
              << card->playedBlocks("Tone output").size() << " tone blocks played\n";
}

}  // namespace
}  // namespace talu::test
