// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALAudioIn.h"

#include "platform/audio/DeviceError.h"
#include "platform/audio/VirtualSoundCard.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace talu::platform::audio;
using namespace talu::platform::components;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

// Runs a capture component against a simulated sound card and checks what reaches the two sinks
// connected to it. The test thread steps the card's clock, and the component's capture thread
// passes the filled buffers on to the sinks, which keep copies. Sinks and card write to one shared
// log, so the order of device calls and sink notices can be compared. The card has to be installed
// as the backend before capture starts, and the component goes away before the backend is removed.
// As deliveries come from another thread, tests wait for them with a time limit or stop capture
// before they count.
constexpr uint32_t kFrames = 1024;

// One ordered record of what the device and the sinks were asked to do,
// from whichever thread asked.
class EventLog {
public:
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        // Returned as a copy, so a test can search it while the capture thread goes on adding.
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A sink that keeps a copy of each buffer; it can hold deliveries back
// (a closed gate) or throw from every buffer.
class Sink final : public InputPin {
public:
    Sink(std::shared_ptr<EventLog> log, std::string name) : m_log(std::move(log)), m_name(std::move(name)) {}

    // Read on the delivering thread without the lock, so it has to be set before capture starts.
    bool throwing = false;

    void streamStart(const StreamFormat& f) override
    {
        record("start " + std::to_string(int(f.sampleRate)) + "/" + std::to_string(f.channels) + "/"
               + std::to_string(f.bitsPerSample));
    }
    void streamBuffer(const StreamBuffer& b) override
    {
        {
            std::unique_lock lock(m_mutex);
            // The wait gives up after ten seconds and the buffer is stored anyway, so a gate left
            // closed delays a test but cannot hang it.
            m_wake.wait_for(lock, 10s, [this] { return m_gateOpen; });
            m_buffers.emplace_back(b.int16().begin(), b.int16().end());
        }
        // Called after the lock is released, because record takes the same mutex, which is not
        // recursive. Its notify also wakes waitForBuffers.
        record("buffer");
        if (throwing) throw std::runtime_error("sink failure");
    }
    void streamStop() override { record("stop"); }

    void closeGate()
    {
        std::lock_guard lock(m_mutex);
        m_gateOpen = false;
    }
    void openGate()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gateOpen = true;
        }
        m_wake.notify_all();
    }
    // Can return before the matching buffer notice is recorded, since the samples are stored
    // first. Tests that count notices therefore stop capture beforehand.
    bool waitForBuffers(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, 10s, [&] { return m_buffers.size() >= n; });
    }
    std::vector<std::vector<int16_t>> buffers() const
    {
        std::lock_guard lock(m_mutex);
        return m_buffers;
    }
    std::vector<std::string> notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    void record(const std::string& what)
    {
        {
            std::lock_guard lock(m_mutex);
            m_notices.push_back(what);
        }
        // The sink's own lock is already released here, so it is never held together with the
        // log's.
        m_log->add(m_name + ":" + what);
        m_wake.notify_all();
    }

    std::shared_ptr<EventLog> m_log;
    std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_gateOpen = true;
    std::vector<std::vector<int16_t>> m_buffers;
    std::vector<std::string> m_notices;
};

int16_t testSignal(uint64_t frame)
{
    // Keeps the low 16 bits, so frame 0 gives 13, frame 1 gives 7932 and frame 8 gives -2171. The
    // factor is odd, so values repeat only after 65536 frames, or 64 buffers, and a lost or
    // doubled frame shows up as a mismatch.
    return int16_t(uint16_t(frame * 7919 + 13));
}

// Valid while capture has run gaplessly since the card's frame 0: index 2 starts at frame 2048.
std::vector<int16_t> expectedBuffer(size_t index)
{
    std::vector<int16_t> s(kFrames);
    for (size_t i = 0; i < kFrames; ++i) s[i] = testSignal(index * kFrames + i);
    return s;
}

// For a stream that resumes at a frame which need not be a multiple of the buffer size, as after a
// lost device.
std::vector<int16_t> signalFrom(uint64_t frame)
{
    std::vector<int16_t> s(kFrames);
    for (size_t i = 0; i < kFrames; ++i) s[i] = testSignal(frame + i);
    return s;
}

class AudioInTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualSoundCard> card = VirtualSoundCard::create();
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    Sink first{log, "A"};
    Sink second{log, "B"};
    std::unique_ptr<TALAudioIn> audioIn = std::make_unique<TALAudioIn>();

    void SetUp() override
    {
        // The component already exists by now. That is early enough because the backend is looked
        // up when capture starts, which the NoSoundSystem case relies on too.
        SoundBackend::install(card);
        // The lambda holds its own shared pointer to the log, which keeps the log alive for as
        // long as the card can call it.
        card->watchCaptureCalls([log = log](const std::string& call) { log->add(call); });
        card->setInputSignal(testSignal);
        TALAudioFormat f = audioIn->AudioFormat();
        f.Channels = 1;
        f.SampleRate = 22050;
        audioIn->setAudioFormat(f);
        audioIn->outputPin().connect(first);
        // Connection order is delivery order, so once this sink has a buffer the first one has had
        // it too. Tests that look at both wait on this one.
        audioIn->outputPin().connect(second);
    }
    void TearDown() override
    {
        // A delivery held at a closed gate would keep the component's shutdown waiting, so both
        // gates open first.
        first.openGate();
        second.openGate();
        audioIn.reset();
        // The installed backend is shared by the whole process and would otherwise carry over into
        // the next test.
        SoundBackend::install(nullptr);
    }
    // Steps one buffer at a time, waiting for each delivery, so that the
    // capture thread never falls 40 buffers behind the card.
    void captureBuffers(size_t count, Sink& witness)
    {
        // Counting from what the sink already holds lets a test call this several times.
        const size_t before = witness.buffers().size();
        for (size_t i = 1; i <= count; ++i) {
            card->step(kFrames);
            ASSERT_TRUE(witness.waitForBuffers(before + i)) << "buffer " << before + i << " never came";
        }
    }
    std::vector<std::string> eventsAfter(const std::string& marker) const
    {
        const auto all = log->events();
        // Searching backwards finds the last marker, and base() of that match points just behind
        // it. If the marker is missing, base() is the beginning and the whole log is returned.
        const auto at = std::find(all.rbegin(), all.rend(), marker);
        return {at.base(), all.end()};
    }
};

TEST_F(AudioInTest, StartsWithTheNoticeThenOpensStartsAndQueuesFortyBuffers)
{
    audioIn->Loaded();
    EXPECT_TRUE(audioIn->isCapturing());

    std::vector<std::string> expected{"A:start 22050/1/16", "B:start 22050/1/16", "create Line monitor/production",
                                      "open 22050/1/16", "start"};
    for (uint32_t i = 0; i < TALAudioIn::kBufferCount; ++i) {
        expected.push_back("prepare");
        expected.push_back("add");
    }
    // The card's clock has not moved: nothing can have been filled yet.
    EXPECT_EQ(log->events(), expected);
}

TEST_F(AudioInTest, FortyBuffersAreOnTheDeviceAtOnce)
{
    first.closeGate();  // the first delivery stalls, so nothing is queued again
    audioIn->Loaded();
    // Exactly as many frames as the queued buffers hold, in one step. With the capture thread held
    // at the gate, the single frame after that has nowhere to go.
    card->step(TALAudioIn::kBufferCount * kFrames);
    EXPECT_EQ(card->droppedInputFrames(), 0u);
    card->step(1);
    EXPECT_EQ(card->droppedInputFrames(), 1u);
    EXPECT_EQ(audioIn->droppedBuffers(), 1u);  // the queue ran dry once
}

TEST_F(AudioInTest, DeliversEveryBufferWholeInOrderToEachSinkInConnectionOrder)
{
    audioIn->Loaded();
    captureBuffers(100, second);  // well past the first 40: re-queuing works
    card->step(500);              // a buffer half filled at the stop is not delivered
    audioIn.reset();

    const auto a = first.buffers(), b = second.buffers();
    ASSERT_EQ(a.size(), 100u);
    ASSERT_EQ(b.size(), 100u);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i], expectedBuffer(i)) << "buffer " << i;
        ASSERT_EQ(b[i], expectedBuffer(i)) << "buffer " << i;
    }
    std::vector<std::string> order;
    for (const auto& e : log->events())
        if (e == "A:buffer" || e == "B:buffer") order.push_back(e);
    // Strict alternation shows that a buffer reaches both sinks before the next one is delivered
    // to either.
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i % 2 ? "B:buffer" : "A:buffer") << i;
    EXPECT_EQ(card->droppedInputFrames(), 0u);
}

TEST_F(AudioInTest, ASinkThatThrowsIsSkippedAndCaptureGoesOn)
{
    first.throwing = true;
    audioIn->Loaded();
    captureBuffers(3, second);
    // The throwing sink stores its copy before it throws, so it holds all three buffers as well.
    EXPECT_EQ(first.buffers().size(), 3u);
    ASSERT_EQ(second.buffers().size(), 3u);
    EXPECT_EQ(second.buffers()[2], expectedBuffer(2));
    EXPECT_TRUE(audioIn->isCapturing());
    // The count is taken after the sinks return, which the witness does not
    // wait for; the stop does.
    audioIn->setEnabled(false);
    EXPECT_EQ(audioIn->sinkErrors(), 3u) << "one per buffer, from the first sink only";
    EXPECT_EQ(audioIn->deliveredBuffers(), 3u);
    EXPECT_EQ(second.buffers().size(), 3u);
}

TEST_F(AudioInTest, StopEndsDeliveriesThenResetsReleasesClosesAndNotifiesLast)
{
    audioIn->Loaded();
    captureBuffers(2, second);
    // Leaves a buffer half filled at the stop; it must not appear as a third delivery.
    card->step(kFrames / 2);
    audioIn.reset();

    std::vector<std::string> expected(TALAudioIn::kBufferCount, "unprepare");
    expected.insert(expected.end(), {"close", "A:stop", "B:stop"});
    // Comparing the whole rest of the log also proves that no buffer was delivered once the device
    // had been reset.
    EXPECT_EQ(eventsAfter("reset"), expected);
    const auto notices = first.notices();
    EXPECT_EQ(notices.back(), "stop");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "buffer"), 2);
}

// --- failures -----------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Runs after SetUp and before Loaded, so it can change the card, the component or the
    // installed backend.
    std::function<void(VirtualSoundCard&, TALAudioIn&)> arrange;
    const char* message;  // nullptr: capture starts
};

// GoogleTest finds this by argument type; without it, a failing case would be printed as raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one AudioInTest already has.
class AudioInFailures : public AudioInTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AudioInFailures, LoadedRaisesTheDeviceErrorAndLeavesNothingOpen)
{
    const FailureCase& c = GetParam();
    c.arrange(*card, *audioIn);
    if (!c.message) {
        EXPECT_NO_THROW(audioIn->Loaded());
        EXPECT_TRUE(audioIn->isCapturing());
        return;
    }
    try {
        audioIn->Loaded();
        FAIL() << "no error raised";
    } catch (const EALAudioError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(audioIn->isCapturing());
    const auto events = log->events();
    // The plain entry is the device call, since the sinks' notices carry a prefix. It is logged
    // even when the start is refused, so this branch covers a device that was already open.
    if (std::find(events.begin(), events.end(), "start") != events.end()) {
        const std::vector<std::string> tail(events.end() - 3, events.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"close", "A:stop", "B:stop"}))
            << "an opened device is closed before the stop notice";
    }
    audioIn.reset();
    for (const Sink* sink : {&first, &second}) {
        const auto notices = sink->notices();
        // The start notice goes out before the device is opened, so even a refused open owes each
        // sink one stop. The count is taken after destruction to show that no second stop follows.
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_TRUE(notices[0].starts_with("start "));
        EXPECT_EQ(notices[1], "stop");
    }
}

// The names become part of the test names, so they have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Start, AudioInFailures,
    ::testing::Values(FailureCase{"OpenRefused", [](auto& card, auto&) { card.failOpens(kResultBadFormat); },
                                  "Can't open audio device. - 32 - 20"},
                      FailureCase{"UnknownDeviceName", [](auto&, auto& in) { in.setDeviceName("USB Microphone"); },
                                  "Can't open audio device. - 2 - 2"},
                      FailureCase{"DeviceNameInAnyCase", [](auto&, auto& in) { in.setDeviceName("dEfAuLt"); }, nullptr},
                      FailureCase{"EightBitSamples",
                                  [](auto&, auto& in) {
                                      auto f = in.AudioFormat();
                                      f.Bits = 8;
                                      in.setAudioFormat(f);
                                  },
                                  "Can't open audio device. - 32 - 20"},
                      FailureCase{"StartRefused", [](auto& card, auto&) { card.failCaptureStarts(kResultNoDriver); },
                                  "Can't start audio device. - 6 - 6"},
                      FailureCase{"NoSoundSystem", [](auto&, auto&) { SoundBackend::install(nullptr); },
                                  "Can't open audio device. - 6 - 6"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(AudioInTest, AFailedResetIsRaisedOnStopButNeverFromTheDestructor)
{
    card->failCaptureResets(kResultError);
    audioIn->Loaded();
    captureBuffers(1, second);
    try {
        audioIn->setEnabled(false);
        FAIL() << "no error raised";
    } catch (const EALAudioError& e) {
        EXPECT_STREQ(e.what(), "Can't restart audio device. - 1 - 1");
    }
    EXPECT_FALSE(audioIn->isCapturing());
    // The sinks hear the end of the stream even though the stop raised an error.
    EXPECT_EQ(second.notices().back(), "stop");

    audioIn->setEnabled(true);  // capture can be started again
    EXPECT_TRUE(audioIn->isCapturing());
    captureBuffers(1, second);
    // The clock stood still between the two captures, so the second one begins at frame 1024,
    // which is buffer index 1.
    EXPECT_EQ(second.buffers().back(), expectedBuffer(1));
    // Destructors are noexcept by default, so an error escaping from the stop here would end the
    // program.
    EXPECT_NO_THROW(audioIn.reset());
    EXPECT_EQ(second.notices().back(), "stop");
}

TEST_F(AudioInTest, AFormatChangeWaitsForTheNextStart)
{
    audioIn->Loaded();
    captureBuffers(1, first);
    auto stereo = audioIn->AudioFormat();
    stereo.Channels = 2;
    audioIn->setAudioFormat(stereo);
    captureBuffers(1, first);
    EXPECT_EQ(first.buffers().back(), expectedBuffer(1));  // still the running mono stream

    audioIn->setEnabled(false);
    // The card has no stereo input.
    EXPECT_THROW(audioIn->setEnabled(true), EALAudioError);
    EXPECT_FALSE(audioIn->isCapturing());
}

TEST_F(AudioInTest, ADisabledComponentStaysIdleUntilEnabled)
{
    audioIn->setEnabled(false);
    audioIn->Loaded();
    EXPECT_FALSE(audioIn->isCapturing());
    // Not even a start notice may reach the sinks while the component is disabled.
    EXPECT_TRUE(log->events().empty());

    audioIn->setEnabled(true);
    EXPECT_TRUE(audioIn->isCapturing());
    captureBuffers(1, first);
    EXPECT_EQ(first.buffers()[0], expectedBuffer(0));
}

// --- the sound server goes away and comes back ----------------------------------

TEST_F(AudioInTest, ALostDeviceIsReplacedInTheRunningFormatOnceTheServerIsBack)
{
    audioIn->setRestartInterval(2ms);
    audioIn->Loaded();
    captureBuffers(1, first);
    auto stereo = audioIn->AudioFormat();
    stereo.Channels = 2;  // a setting for the next start, which the card could not open
    audioIn->setAudioFormat(stereo);

    card->loseServer();
    // Three buffers' worth of signal passes while the server is gone. It is never delivered, so
    // the stream resumes at a later frame.
    card->step(3 * kFrames);
    ASSERT_TRUE(eventually([&] { return audioIn->failedRestarts() >= 2; })) << "no attempt while the server is gone";
    EXPECT_EQ(audioIn->deviceRestarts(), 0u);
    EXPECT_TRUE(audioIn->isCapturing());

    card->restoreServer();
    ASSERT_TRUE(eventually([&] { return audioIn->deviceRestarts() == 1; })) << "capture never came back";
    // Only the test moves the clock, so this is the first frame the replacement device hears,
    // however long the restart took.
    const uint64_t from = card->now();
    captureBuffers(2, first);
    ASSERT_EQ(first.buffers().size(), 3u);
    EXPECT_EQ(first.buffers()[1], signalFrom(from));
    EXPECT_EQ(first.buffers()[2], signalFrom(from + kFrames));
    const auto events = log->events();
    // The search runs from the back and so finds the latest open, which must still be mono despite
    // the stereo setting.
    EXPECT_EQ(*std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.starts_with("open"); }),
              "open 22050/1/16");

    audioIn.reset();
    // One stream for the sinks: the gap has no notices of its own.
    EXPECT_EQ(first.notices(), (std::vector<std::string>{"start 22050/1/16", "buffer", "buffer", "buffer", "stop"}));
}

TEST_F(AudioInTest, StopEndsRestartAttemptsWithoutWaitingForTheServer)
{
    audioIn->setRestartInterval(1ms);
    audioIn->Loaded();
    card->loseServer();
    // Waiting for a failed attempt makes sure the retries are under way when the stop arrives. The
    // server is never restored, so the stop has to end them itself.
    ASSERT_TRUE(eventually([&] { return audioIn->failedRestarts() >= 1; }));
    audioIn.reset();
    EXPECT_EQ(first.notices().back(), "stop");
}

}  // namespace
}  // namespace talu::test
