// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/DeviceError.h"
#include "platform/components/ALAudioOut.h"

#include "platform/components/PilotTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

using namespace talu::platform::components;
using namespace talu::platform::audio;

namespace talu::test {
namespace {

// The name the output gives its stream, and the key by which the tests ask the card about it.
const std::string kStream = "Pilot tone";
constexpr StreamFormat kMono{22050, 1, 16};

// Feeds the output by hand on the test thread; the virtual card plays.
class AudioOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log wraps the card and is installed before the output is made, so the device calls
        // of the output pass through the log on their way to the card.
        SoundBackend::install(log);
        out = std::make_unique<TALAudioOut>();
        out->setMediaName(kStream);
    }
    void TearDown() override
    {
        // The output goes first, since its destruction still closes the device stream and needs
        // the backend for it.
        out.reset();
        SoundBackend::install(nullptr);
    }

    void start() { out->inputPin().streamStart(kMono); }
    void stop() { out->inputPin().streamStop(); }
    // Buffer k (counting from 0) holds a ramp that starts at 10 * k + 1, so
    // that every buffer is told apart on the line.
    void buffers(int count, uint32_t frames = 1024)
    {
        for (int i = 0; i < count; ++i) {
            // The samples are kept so that sentSamples() can compare what was sent with what was
            // heard, and so that the span passed on stays valid.
            m_sent.push_back(ramp(frames, int16_t(10 * m_sent.size() + 1)));
            out->inputPin().streamBuffer(StreamBuffer(std::span<const int16_t>(m_sent.back()), 1));
        }
    }
    void play(uint64_t frames)
    {
        // Completions are handled on a thread of their own, so stepping the card is not enough:
        // the checks that follow would race with that thread without the wait.
        card->step(frames);
        ASSERT_TRUE(out->waitIdle());
    }
    // Output on with a stream open and playing: 7 buffers written.
    void startPlaying()
    {
        out->setEnabled(true);
        start();
        // Seven buffers of 1024 frames are enough to pass the default prefill; six are not, as the
        // failed restart test shows.
        buffers(7);
        ASSERT_FALSE(card->isPaused(kStream));
    }
    std::vector<int16_t> sentSamples() const
    {
        // Joins all buffers sent so far, including those the output dropped.
        std::vector<int16_t> all;
        for (auto& b : m_sent) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    size_t count(const std::string& call) const
    {
        auto names = log->callNames();
        return size_t(std::count(names.begin(), names.end(), call));
    }
    std::vector<DeviceCall> callsNamed(const std::string& call) const
    {
        std::vector<DeviceCall> rows;
        for (auto& c : log->calls())
            if (c.name == call) rows.push_back(c);
        return rows;
    }
    size_t cutBlocks() const
    {
        // Blocks that were stopped before their last frame, as opposed to those played to the end.
        auto rows = card->playedBlocks(kStream);
        return size_t(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.cut; }));
    }

    // The card is declared before the log, whose initializer uses it, and both before the output,
    // so that they outlive it.
    std::shared_ptr<VirtualSoundCard> card = VirtualSoundCard::create();
    std::shared_ptr<LoggingBackend> log = std::make_shared<LoggingBackend>(card);
    std::unique_ptr<TALAudioOut> out;
    std::vector<std::vector<int16_t>> m_sent;
};

// --- prefill -------------------------------------------------------------------

struct PrefillCase {
    uint32_t prefillMs;
    uint32_t frames;
    int startsAtBuffer;  // playback restarts when this buffer is written
};

// GoogleTest finds this by argument lookup and prints a failing case in this form instead of as
// raw bytes.
void PrintTo(const PrefillCase& c, std::ostream* os)
{
    *os << c.prefillMs << " ms, " << c.frames << " frames";
}

class AudioOutPrefill : public AudioOutTest, public ::testing::WithParamInterface<PrefillCase> {};

TEST_P(AudioOutPrefill, PlaybackStartsOnceMoreThanThePrefillIsWritten)
{
    const auto& c = GetParam();
    out->setPrefillInterval(c.prefillMs);
    out->setEnabled(true);
    start();
    ASSERT_TRUE(out->isOpen());
    // The stream must still be paused after each buffer before the one named in the case, so a
    // start that comes too early fails as well as one too late.
    for (int k = 1; k < c.startsAtBuffer; ++k) {
        buffers(1, c.frames);
        ASSERT_TRUE(card->isPaused(kStream)) << "buffer " << k;
    }
    buffers(1, c.frames);
    EXPECT_FALSE(card->isPaused(kStream));
    EXPECT_TRUE(out->isStarted());
    EXPECT_EQ(card->queuedBlocks(kStream), size_t(c.startsAtBuffer));
    // Crossing the prefill restarts the device once.
    EXPECT_EQ(count("restart"), 1u);
}

// Whole milliseconds decide the last case: 13 x 23 = 299 stays below 300 and 14 x 23 = 322 passes
// it. With 23.2 ms per buffer, 13 buffers would make about 302 and start one too early. A prefill
// of 0 is passed by the first buffer.
INSTANTIATE_TEST_SUITE_P(Cases, AudioOutPrefill,
                         ::testing::Values(PrefillCase{300, 1024, 7},  // 6 x 46 = 276, 7 x 46 = 322
                                           PrefillCase{46, 1024, 2},   // greater than, not equal
                                           PrefillCase{0, 1024, 1},
                                           PrefillCase{300, 512, 14}));  // whole ms per buffer: 23, not 23.2

TEST_F(AudioOutTest, OpensPausedAndPlaysEveryBufferWholeInOrder)
{
    start();  // while off: only remembered
    out->setEnabled(true);
    EXPECT_EQ(log->callNames(), (std::vector<std::string>{"open", "pause"}));
    // The seventh buffer starts playback, and the last two are held until the stop hands them
    // over.
    buffers(9);
    stop();
    card->stepUntilIdle(20 * 1024);
    ASSERT_TRUE(out->waitIdle());

    auto rows = card->playedBlocks(kStream);
    ASSERT_EQ(rows.size(), 9u);
    // Each block must begin on the frame where the one before it ended.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].startFrame, rows[i - 1].endFrame) << "gap before " << i;
    EXPECT_EQ(rows[0].endFrame - rows[0].startFrame, 1024u);
    auto heard = card->streamSignal(kStream, rows[0].startFrame);
    // Keeps the length of nine blocks, so that the comparison is with exactly what was sent.
    heard.resize(9 * 1024);
    EXPECT_EQ(heard, sentSamples());
    EXPECT_EQ(out->buffersInFlight(), 0u);
    EXPECT_EQ(count("unprepare"), 9u) << "each finished buffer is unprepared";
}

// --- hand-over pace --------------------------------------------------------------

TEST_F(AudioOutTest, OncePlayingBuffersWaitForACompletion)
{
    startPlaying();
    buffers(2);
    EXPECT_EQ(out->heldItems(), 2u);
    EXPECT_EQ(card->queuedBlocks(kStream), 7u);

    log->clearCalls();
    // One completion lets both held buffers go: 7 - 1 + 2 = 8 on the device.
    play(1024);  // the first buffer completes
    EXPECT_EQ(out->heldItems(), 0u);
    EXPECT_EQ(card->queuedBlocks(kStream), 8u);
    auto writes = callsNamed("write");
    ASSERT_EQ(writes.size(), 2u);
    for (auto& w : writes) EXPECT_NE(w.thread, std::this_thread::get_id()) << "written by the completion thread";
}

TEST_F(AudioOutTest, FewBuffersInFlightLetAnArrivingBufferThrough)
{
    startPlaying();
    // Six of the seven blocks complete. With one left in flight, the arriving buffer is written at
    // once instead of waiting for a completion.
    play(6 * 1024);  // one left on the device
    buffers(1);
    EXPECT_EQ(out->heldItems(), 0u);
    EXPECT_EQ(card->queuedBlocks(kStream), 2u);
}

TEST_F(AudioOutTest, StopNoticeHandsEverythingHeldToTheDeviceAtOnce)
{
    startPlaying();
    buffers(3);
    ASSERT_EQ(out->heldItems(), 3u);
    // No time passes here, so the three held buffers go out without a completion: 7 + 3 = 10.
    stop();
    EXPECT_EQ(out->heldItems(), 0u);
    EXPECT_EQ(card->queuedBlocks(kStream), 10u);
}

TEST_F(AudioOutTest, StreamShorterThanThePrefillPlaysAtTheStop)
{
    out->setEnabled(true);
    start();
    buffers(3);
    ASSERT_TRUE(card->isPaused(kStream));
    // Three buffers make 3 x 46 = 138 ms, below the prefill, so the stop has to start the
    // playback. The card's clock stands still until it is stepped, which lets the first block be
    // expected on exactly this frame.
    const uint64_t stopFrame = card->now();
    stop();
    EXPECT_FALSE(card->isPaused(kStream));
    card->stepUntilIdle(10 * 1024);
    auto rows = card->playedBlocks(kStream);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().startFrame, stopFrame);
    EXPECT_EQ(rows.back().endFrame, stopFrame + 3 * 1024);
}

TEST_F(AudioOutTest, DeviceRunningDryBeforeTheStopIsCountedAsAnUnderrun)
{
    startPlaying();
    // Plays all seven blocks while no stop notice has come, so the empty device is a fault of the
    // supply.
    play(7 * 1024);
    EXPECT_EQ(out->underruns(), 1u);

    buffers(1);
    stop();
    play(1024);
    EXPECT_EQ(out->underruns(), 1u) << "running out after the stop is the stream's end";
}

// The device may finish the sound (a far server's tail) only once nothing
// more can follow: told once, after the last write of the stream, and
// never while the generator still feeds it.
struct EndCase {
    const char* name;
    bool stopNotice;  // the key-up's stop, or the output switched off with buffers still held
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioOutEnd : public AudioOutTest, public ::testing::WithParamInterface<EndCase> {
protected:
    // Where the last call of this name is in the log; -1 when there is none.
    long lastCall(const std::string& call) const
    {
        const auto names = log->callNames();
        const auto it = std::find(names.rbegin(), names.rend(), call);
        // The distance to rend is the position counted from 1 at the front, hence the minus 1. In
        // open, pause, write the last pause has distance 2 and index 1.
        return it == names.rend() ? -1 : long(names.rend() - it) - 1;
    }
};

TEST_P(AudioOutEnd, TheDeviceIsToldTheSoundEndsOnceAfterItsLastWrite)
{
    startPlaying();
    buffers(2);
    // The completion releases the two held buffers, so the next two are held in their turn and
    // something is still unwritten when the stream ends.
    play(1024);
    ASSERT_EQ(count("soundEnds"), 0u) << "the generator still feeds the stream";
    buffers(2);
    ASSERT_EQ(out->heldItems(), 2u);
    if (GetParam().stopNotice) {
        stop();
    } else {
        // Switching off does not hand over held buffers the way a stop does; they go out at the
        // next completion, and the end can be told only after that.
        out->setEnabled(false);
        EXPECT_EQ(count("soundEnds"), 0u) << "two held buffers are still to be written";
        play(1024);
    }
    EXPECT_EQ(out->heldItems(), 0u);
    EXPECT_EQ(count("soundEnds"), 1u);
    EXPECT_GT(lastCall("soundEnds"), lastCall("write"));
    card->stepUntilIdle(20 * 1024);
    ASSERT_TRUE(out->waitIdle());
    EXPECT_EQ(count("soundEnds"), 1u) << "told once, not at every completion";
    // 7 + 2 + 2 buffers, none lost whichever way the stream ended.
    EXPECT_EQ(card->playedBlocks(kStream).size(), 11u) << "the end changes nothing that is played";
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioOutEnd,
                         ::testing::Values(EndCase{"StopNotice", true}, EndCase{"SwitchedOff", false}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// --- switched off -------------------------------------------------------------------

TEST_F(AudioOutTest, WhileOffStartRemembersBufferIsDroppedStopForgets)
{
    // With the output off, a start notice only stores its format, for a later switching on to open
    // with.
    start();
    EXPECT_EQ(out->rememberedFormat(), kMono);
    buffers(2);
    EXPECT_EQ(out->droppedBuffers(), 2u);
    stop();
    EXPECT_EQ(out->rememberedFormat(), std::nullopt);
    EXPECT_TRUE(log->calls().empty()) << "the device is never touched while off";
    EXPECT_EQ(card->openOutputs(kStream), 0u);
}

TEST_F(AudioOutTest, SwitchingOffLetsWhatTheDeviceHoldsPlayOut)
{
    startPlaying();
    // The stop forgets the remembered format, but the stream already open and its seven blocks are
    // left alone.
    stop();
    out->setEnabled(false);
    buffers(2);
    card->stepUntilIdle(20 * 1024);
    EXPECT_EQ(card->playedBlocks(kStream).size(), 7u);
    EXPECT_EQ(cutBlocks(), 0u);
    EXPECT_TRUE(out->isOpen()) << "the stream stays open";
    EXPECT_EQ(out->droppedBuffers(), 2u);
}

TEST_F(AudioOutTest, SwitchingOnWithARememberedFormatReopensAndCutsTheTail)
{
    startPlaying();
    stop();
    out->setEnabled(false);
    // 2000 frames finish the first block of 1024 and leave the second 976 frames in. Six blocks
    // are then in flight, one of them sounding.
    play(2000);
    start();  // a new run announces itself while the output is off
    log->clearCalls();
    out->setEnabled(true);

    // The first block finished before; the six still in flight are handed back.
    const std::vector<std::string> expected{"reset",     "unprepare", "unprepare", "unprepare", "unprepare",
                                            "unprepare", "unprepare", "close",     "open",      "pause"};
    // The order matters: the reset hands the blocks back, and they are unprepared before the
    // stream they belong to is closed. The new stream opens paused, ready for its own prefill.
    EXPECT_EQ(log->callNames(), expected);
    EXPECT_EQ(cutBlocks(), 1u) << "the block under way stops at once";
    EXPECT_EQ(card->queuedBlocks(kStream), 0u);
    EXPECT_TRUE(card->isPaused(kStream));
    EXPECT_FALSE(out->isStarted());
}

TEST_F(AudioOutTest, SwitchingOnWithoutARememberedFormatOnlyPauses)
{
    startPlaying();
    stop();
    out->setEnabled(false);
    start();
    // Without a format to reopen with, switching on keeps the open stream and its seven queued
    // blocks, and just pauses it.
    stop();  // forgets the format again
    log->clearCalls();
    out->setEnabled(true);
    EXPECT_EQ(log->callNames(), std::vector<std::string>{"pause"});
    EXPECT_TRUE(card->isPaused(kStream));
    EXPECT_EQ(card->queuedBlocks(kStream), 7u);
    EXPECT_EQ(card->openOutputs(kStream), 1u);
}

TEST_F(AudioOutTest, SwitchingToTheCurrentValueChangesNothing)
{
    startPlaying();
    log->clearCalls();
    out->setEnabled(true);
    EXPECT_TRUE(log->calls().empty());
    // Nothing is held, so the end of the sound is told at once; the second call finds the value
    // unchanged and adds nothing.
    out->setEnabled(false);
    out->setEnabled(false);
    // Nothing closed, reset or paused; only told, once, that nothing follows.
    EXPECT_EQ(log->callNames(), std::vector<std::string>{"soundEnds"});
    EXPECT_FALSE(card->isPaused(kStream));
}

// --- errors ---------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* failingCall;  // "open" goes through the card's own fault
    uint32_t code;
    // A reset happens only when switching on replaces a stream that is already open, so that case
    // needs one beforehand.
    bool streamOpenBefore;
    // The text ends with the code twice, in decimal and in hexadecimal: 32 - 20, 11 - b, 6 - 6.
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioOutFailure : public AudioOutTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AudioOutFailure, SwitchingOnRaisesWithEnabledAlreadyTrue)
{
    const auto& c = GetParam();
    if (c.streamOpenBefore) {
        startPlaying();
        stop();
        out->setEnabled(false);
    }
    // Leaves a format to open with; without one, switching on would not try to open anything.
    start();
    // Either fault is used up by the first attempt, which lets the second switching on below
    // succeed.
    if (std::string(c.failingCall) == "open")
        card->failOpens(c.code, 1);
    else
        log->failNext(c.failingCall, c.code);

    try {
        out->setEnabled(true);
        FAIL() << "no error raised";
    } catch (const EALAudioError& e) {
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
    // The value is set before the device is touched and stays set after the error, while the
    // stream ends up closed, even when it was the pause after a successful open that failed.
    EXPECT_TRUE(out->Enabled());
    EXPECT_FALSE(out->isOpen());
    EXPECT_EQ(card->openOutputs(kStream), 0u);

    // What arrives now is not heard; the next switching on opens again.
    buffers(8);
    EXPECT_EQ(out->droppedBuffers(), 8u);
    // Setting true again would change nothing, so the output must go off first for the opening to
    // be tried anew. The format is still remembered from the start above.
    out->setEnabled(false);
    out->setEnabled(true);
    EXPECT_TRUE(out->isOpen());
    EXPECT_TRUE(card->isPaused(kStream));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioOutFailure,
    ::testing::Values(FailureCase{"open", "open", kResultBadFormat, false, "Can't open audio device. - 32 - 20"},
                      FailureCase{"pause", "pause", kResultInvalidParam, false, "Can't pause audio device. - 11 - b"},
                      FailureCase{"resetOfReopen", "reset", kResultNoDriver, true,
                                  "Can't restart audio device. - 6 - 6"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(AudioOutTest, FailedRestartLeavesTheStreamPausedUntilReopened)
{
    out->setEnabled(true);
    start();
    // One buffer short of the restart, so the next call is the one that meets the fault. The error
    // comes out of the buffer notice itself, on the feeding thread.
    buffers(6);
    log->failNext("restart", kResultNoDriver);
    EXPECT_THROW(buffers(1), EALAudioError);
    buffers(3);
    stop();
    // The log counts the failed call too: neither three more buffers nor the stop, which otherwise
    // starts a paused stream, adds a second one.
    EXPECT_EQ(count("restart"), 1u) << "not tried again";
    EXPECT_TRUE(card->isPaused(kStream));
}

struct DeviceNameCase {
    const char* name;
    // Whether the name leads to a device; when it does not, switching on raises the error with
    // code 2.
    bool opens;
};

void PrintTo(const DeviceNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioOutDeviceName : public AudioOutTest, public ::testing::WithParamInterface<DeviceNameCase> {};

TEST_P(AudioOutDeviceName, DefaultInAnyCaseSelectsTheDefaultOutput)
{
    // The name is set while the output is off and takes effect when switching on opens the stream.
    out->setDeviceName(GetParam().name);
    start();
    if (GetParam().opens) {
        out->setEnabled(true);
        EXPECT_EQ(card->openOutputs(kStream), 1u);
    } else {
        try {
            out->setEnabled(true);
            FAIL() << "opened a device that does not exist";
        } catch (const EALAudioError& e) {
            EXPECT_STREQ(e.what(), "Can't open audio device. - 2 - 2");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioOutDeviceName,
                         ::testing::Values(DeviceNameCase{"Default", true}, DeviceNameCase{"DEFAULT", true},
                                           DeviceNameCase{"default", true}, DeviceNameCase{"Speakers", false}));

// --- threads and tear-down ---------------------------------------------------------------

TEST_F(AudioOutTest, ReopenFallingDueOnTheCompletionThreadRunsOnTheUiThread)
{
    startPlaying();
    stop();
    // Reopening here would cut the seven blocks still sounding, so the notice is held as an item
    // in the queue like a buffer.
    start();  // once playing, a start notice waits for the next completion
    EXPECT_EQ(out->heldItems(), 1u);
    log->clearCalls();
    play(1024);
    EXPECT_EQ(count("open"), 0u) << "not reopened on the completion thread";
    // The completion thread has only posted the work; the notice stays in the queue until the UI
    // thread takes it up.
    EXPECT_EQ(out->heldItems(), 1u);

    // Runs the posted reopening on this thread. The six blocks left from the old stream are gone
    // afterwards, and the new stream waits paused for its prefill.
    QCoreApplication::processEvents();
    auto opens = callsNamed("open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].thread, std::this_thread::get_id());
    EXPECT_EQ(out->heldItems(), 0u);
    EXPECT_TRUE(card->isPaused(kStream));
    EXPECT_EQ(card->queuedBlocks(kStream), 0u);
}

TEST_F(AudioOutTest, PostedReopenIsIgnoredOnceTheOutputIsGone)
{
    startPlaying();
    stop();
    start();
    play(1024);
    // The completion above has posted a reopening that is still undelivered when the output is
    // destroyed.
    out.reset();
    QCoreApplication::processEvents();  // must not touch the destroyed output
    EXPECT_EQ(card->openOutputs(kStream), 0u);
}

TEST_F(AudioOutTest, DestructionCutsWhatStillSounds)
{
    startPlaying();
    // 100 frames into the first block of 1024, so that one block is under way and gets cut; the
    // six behind it have not begun.
    play(100);
    out.reset();
    EXPECT_EQ(card->openOutputs(kStream), 0u);
    EXPECT_EQ(cutBlocks(), 1u);
    const uint64_t now = card->now();
    card->step(5000);
    // From the moment of destruction on, the line must carry zeros, even though blocks were still
    // queued.
    auto after = card->streamSignal(kStream, now);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace talu::test
