// SPDX-License-Identifier: Apache-2.0
#include "platform/components/Stream.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace talu::platform::components;

namespace talu::test {
namespace {

// Counts what reaches it and allocates nothing itself; may run an action
// from inside a buffer delivery.
struct CountingSink final : InputPin {
    std::atomic<int> starts{0}, buffers{0}, stops{0};
    std::function<void()> duringBuffer;
    bool throwing = false;

    void streamStart(const StreamFormat&) override { ++starts; }
    void streamBuffer(const StreamBuffer&) override
    {
        ++buffers;
        if (duringBuffer) duringBuffer();
        if (throwing) throw 1;  // an int: throwing allocates, but not on the pin's account
    }
    void streamStop() override { ++stops; }
};

TEST(OutputPinTest, SendingAllocatesNothing)
{
    if (!AllocationCounter::isAvailable()) GTEST_SKIP() << "allocations cannot be counted here";
    OutputPin pin;
    std::array<CountingSink, 3> sinks;
    for (CountingSink& s : sinks) pin.connect(s);
    const std::array<int16_t, 1024> samples{};
    const StreamBuffer buffer(samples, 1);

    const AllocationCounter counter;
    pin.sendStart({22050, 1, 16});
    for (int i = 0; i < 100; ++i) pin.sendBuffer(buffer);
    const uint32_t failures = pin.sendBufferCatching(buffer);
    pin.sendStop();
    const size_t allocations = counter.count();

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(failures, 0u);
    for (const CountingSink& s : sinks) {
        EXPECT_EQ(s.starts, 1);
        EXPECT_EQ(s.buffers, 101);
        EXPECT_EQ(s.stops, 1);
    }
}

// A sink that rewires the pin while it is being delivered to: the delivery
// under way goes on over the sinks it started with; the next one sees the
// change. Nothing deadlocks and no sink is skipped.
TEST(OutputPinTest, ASinkThatRewiresThePinDuringADeliveryChangesOnlyTheNextOne)
{
    OutputPin pin;
    CountingSink a, b, c, d;
    for (CountingSink* s : {&a, &b, &c}) pin.connect(*s);
    a.duringBuffer = [&] {
        pin.disconnect(b);
        pin.connect(d);
        a.duringBuffer = nullptr;
    };
    const std::array<int16_t, 4> samples{};

    pin.sendBuffer(StreamBuffer(samples, 1));
    EXPECT_EQ((std::array<int, 4>{a.buffers, b.buffers, c.buffers, d.buffers}), (std::array<int, 4>{1, 1, 1, 0}));

    pin.sendBuffer(StreamBuffer(samples, 1));
    EXPECT_EQ((std::array<int, 4>{a.buffers, b.buffers, c.buffers, d.buffers}), (std::array<int, 4>{2, 1, 2, 1}));
}

TEST(OutputPinTest, CatchingDeliveryCountsTheSinksThatThrewAndStillReachesTheRest)
{
    OutputPin pin;
    CountingSink a, b, c;
    for (CountingSink* s : {&a, &b, &c}) pin.connect(*s);
    a.throwing = c.throwing = true;
    const std::array<int16_t, 4> samples{};
    EXPECT_EQ(pin.sendBufferCatching(StreamBuffer(samples, 1)), 2u);
    EXPECT_EQ(b.buffers, 1);
    EXPECT_EQ(c.buffers, 1);
    EXPECT_THROW(pin.sendBuffer(StreamBuffer(samples, 1)), int);
    EXPECT_EQ(b.buffers, 1) << "without catching, the first throw ends the delivery";
}

// Tear-down may disconnect while the capture thread sends: a sink that
// stays connected gets every buffer, whatever comes and goes beside it.
TEST(OutputPinTest, ConnectingAndDisconnectingWhileAnotherThreadSendsLosesNothing)
{
    OutputPin pin;
    CountingSink steady, coming;
    pin.connect(steady);
    constexpr int kBuffers = 20000;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        const std::array<int16_t, 16> samples{};
        for (int i = 0; i < kBuffers; ++i) pin.sendBuffer(StreamBuffer(samples, 1));
        sent = true;
    });
    while (!sent) {
        pin.connect(coming);
        pin.disconnect(coming);
    }
    sender.join();
    EXPECT_EQ(steady.buffers, kBuffers);
    EXPECT_LE(coming.buffers, kBuffers);
    EXPECT_TRUE(pin.isConnected());
    pin.disconnect(steady);
    EXPECT_FALSE(pin.isConnected());
}

}  // namespace
}  // namespace talu::test
