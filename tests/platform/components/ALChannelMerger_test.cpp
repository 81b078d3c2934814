// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALChannelMerger.h"

#include "platform/components/PilotTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

using namespace talu::platform::components;

namespace talu::test {
namespace {

// Checks that TALChannelMerger hands on what arrives at its input pin to its output pin, where a
// RecordingSink notes the items with their format, samples and thread. Start notices carry either
// the incoming sample rate or the merger's own, and buffers go on as copies before the delivery
// call returns. The last test fixes the limits: one input pin and one channel.
struct RateCase {
    bool formatEnabled;
    uint32_t ownRate;
    double inputRate;
    double outputRate;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << (c.formatEnabled ? "own " : "follow ") << c.inputRate;
}

class MergerRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(MergerRate, StartNoticeCarriesTheFollowedOrOwnRate)
{
    const auto& c = GetParam();
    TALChannelMerger merger;
    ChainAudioFormat format;
    format.Enabled = c.formatEnabled;
    format.SampleRate = c.ownRate;
    merger.setAudioFormat(format);
    RecordingSink sink;
    merger.outputPin().connect(sink);

    // With its own format off, 44100 in gives 44100 out although SampleRate is 8000; with it on,
    // 22050 in gives 8000 out.
    merger.inputPin(0).streamStart({c.inputRate, 1, 16});
    auto items = sink.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].format, (StreamFormat{c.outputRate, 1, 16}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MergerRate,
                         ::testing::Values(RateCase{false, 22050, 22050, 22050},  // the pilot chain
                                           RateCase{false, 8000, 44100, 44100}, RateCase{true, 8000, 22050, 8000}));

TEST(ChannelMerger, PassesBuffersThroughAsItsOwnCopyOnTheSendersThread)
{
    TALChannelMerger merger;
    RecordingSink sink;
    merger.outputPin().connect(sink);
    // The ramps start at different values, so swapped or repeated buffers would show.
    const auto first = ramp(1024, -500);
    const auto second = ramp(1024, 300);

    merger.inputPin(0).streamStart({22050, 1, 16});
    merger.inputPin(0).streamBuffer(StreamBuffer(std::span<const int16_t>(first), 1));
    ASSERT_EQ(sink.count(RecordingSink::Item::Buffer), 1u) << "handed on before the delivery returns";
    merger.inputPin(0).streamBuffer(StreamBuffer(std::span<const int16_t>(second), 1));
    merger.inputPin(0).streamStop();

    auto items = sink.items();
    // One start, two buffers and one stop in the order sent, so the buffers sit at 1 and 2.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].samples, first);
    EXPECT_EQ(items[2].samples, second);
    EXPECT_NE(items[1].data, first.data()) << "sent from the merger's own buffer";
    EXPECT_EQ(items[1].channels, 1u);
    EXPECT_EQ(items[1].thread, std::this_thread::get_id());
    EXPECT_EQ(items[3].kind, RecordingSink::Item::Stop);
}

TEST(ChannelMerger, OnlyTheOneChannelFormIsBuilt)
{
    TALChannelMerger merger;
    EXPECT_EQ(merger.inputPinCount(), 1);
    EXPECT_THROW(merger.inputPin(1), std::out_of_range);
    ChainAudioFormat stereo;
    stereo.Channels = 2;
    EXPECT_THROW(merger.setAudioFormat(stereo), std::invalid_argument);

    RecordingSink sink;
    merger.outputPin().connect(sink);
    const std::vector<int16_t> interleaved{1, 2, 3, 4};
    // These are two stereo frames. A buffer with the wrong channel count raises nothing, unlike a
    // wrong format; it is dropped and counted.
    merger.inputPin(0).streamBuffer(StreamBuffer(std::span<const int16_t>(interleaved), 2));
    EXPECT_EQ(sink.count(RecordingSink::Item::Buffer), 0u);
    EXPECT_EQ(merger.rejectedBuffers(), 1u);
}

}  // namespace
}  // namespace talu::test
