// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/VirtualSoundCard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace talu::platform::audio;

namespace talu::test {
namespace {

// Tests a simulated sound card whose clock the tests step by frames, so that what was played can
// be compared sample by sample. An output is opened, blocks are prepared and written, and stepping
// moves their samples onto a recorded line and returns each finished header through the callback.
// Capture runs the other way, with stepping filling the buffers queued on an input. Switches on
// the card make opens, starts or resets fail, hold an open back or take the server away. Blocks
// belong to the tests and must outlive their time in a device's queue.
constexpr PcmFormat kMono16{22050, 1, 16};

// Sample data together with the header that describes it. The header points into this block's own
// vector, so a copied block would carry a header that still points at the source's bytes. The
// tests also recognise finished blocks by the address of their header.
struct Block {
    std::vector<char> data;
    WaveHeader header;
    explicit Block(std::vector<int16_t> samples)
    {
        data.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            // Samples are stored low byte first. The cast to unsigned keeps the sign out of the
            // shift: -2 becomes 0xFFFE and is stored as FE, FF.
            data[2 * i] = char(uint16_t(samples[i]) & 0xFF);
            data[2 * i + 1] = char(uint16_t(samples[i]) >> 8);
        }
        header.lpData = data.data();
        header.dwBufferLength = uint32_t(data.size());
    }
};

class VirtualCardTest : public ::testing::Test {
protected:
    // Declared ahead of out, whose initializer needs the card.
    std::shared_ptr<VirtualSoundCard> card = VirtualSoundCard::create();
    std::unique_ptr<WaveOut> out = card->createWaveOut({"Tone output", ""});
    std::vector<WaveHeader*> done;

    void openOut()
    {
        // A failed ASSERT returns from this helper only; the calling test records the failure but
        // runs on.
        ASSERT_EQ(out->open(kMono16, [this](WaveHeader* h) { done.push_back(h); }), kResultOk);
    }
    void queue(Block& b)
    {
        ASSERT_EQ(out->prepare(&b.header), kResultOk);
        ASSERT_EQ(out->write(&b.header), kResultOk);
    }
};

TEST_F(VirtualCardTest, PlaysQueuedBlocksInOrderBackToBack)
{
    openOut();
    Block a({1, 2, 3}), b({4, 5}), c({6});
    queue(a);
    queue(b);
    queue(c);
    // Two frames more than the six samples queued, so the line also shows the silence after the
    // last block.
    card->step(8);
    EXPECT_EQ(card->line(), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], &a.header);
    EXPECT_EQ(done[2], &c.header);
    EXPECT_TRUE(c.header.dwFlags & kHeaderDone);
    auto rows = card->playedBlocks("Tone output");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].startFrame, 0u);
    // End frames are exclusive: the first block covers frames 0 to 2 and ends at 3, which is where
    // the second starts.
    EXPECT_EQ(rows[1].startFrame, rows[0].endFrame);
    EXPECT_EQ(rows[2].endFrame, 6u);
}

TEST_F(VirtualCardTest, ResetCutsTheQueueAndHandsEveryBlockBack)
{
    openOut();
    Block a({7, 7, 7, 7}), b({8, 8});
    queue(a);
    queue(b);
    card->step(2);
    EXPECT_EQ(out->reset(), kResultOk);
    card->step(2);
    EXPECT_EQ(card->line(), (std::vector<int16_t>{7, 7, 0, 0}));
    EXPECT_EQ(done.size(), 2u);
    auto rows = card->playedBlocks("Tone output");
    // The second block never began to play, so it has no row, although its header came back
    // through the callback like the first one's.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].cut);
    EXPECT_EQ(out->close(), kResultOk);
}

TEST_F(VirtualCardTest, PausedOutputHoldsItsQueue)
{
    openOut();
    Block a({5, 6});
    ASSERT_EQ(out->pause(), kResultOk);
    queue(a);
    card->step(3);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(out->restart(), kResultOk);
    card->step(3);
    // The clock runs on during the pause, so three silent frames come first and the block then
    // plays from its first sample.
    EXPECT_EQ(card->line(), (std::vector<int16_t>{0, 0, 0, 5, 6, 0}));
}

TEST_F(VirtualCardTest, CountsBlocksRewrittenWhileQueued)
{
    openOut();
    Block a({1, 1});
    queue(a);
    // The change falls between write and playback, while the block still belongs to the device.
    a.data[0] = 9;
    card->step(2);
    EXPECT_EQ(card->rewrittenBlocks(), 1u);
}

TEST_F(VirtualCardTest, InjectedFailuresAndServerLoss)
{
    // The count of 1 limits the refusal to the next open, so the openOut below succeeds.
    card->failOpens(kResultBadFormat, 1);
    EXPECT_EQ(out->open(kMono16, {}), kResultBadFormat);
    openOut();
    Block a({1, 1});
    queue(a);
    card->loseServer();
    EXPECT_TRUE(out->lost());
    card->step(4);
    EXPECT_EQ(card->line(), (std::vector<int16_t>{0, 0, 0, 0}));
    Block b({2});
    EXPECT_EQ(out->prepare(&b.header), kResultNoDriver);
    // Reset and close still succeed on a lost device, which lets its owner take the blocks back
    // and finish in the usual order.
    EXPECT_EQ(out->reset(), kResultOk);
    EXPECT_EQ(out->close(), kResultOk);
    auto again = card->createWaveOut({"Tone output", ""});
    EXPECT_EQ(again->open(kMono16, {}), kResultNoDriver);
    card->restoreServer();
    EXPECT_EQ(again->open(kMono16, {}), kResultOk);
    EXPECT_EQ(again->open(kMono16, {}), kResultAllocated);
    EXPECT_EQ(out->open({44100, 2, 16}, {}), kResultBadFormat);
}

// A stalled set-up: the open returns at once, the queue waits; released
// with success it plays, with an error code the device turns lost and its
// lost handler runs once. Losing the server runs the handlers of outputs.
TEST_F(VirtualCardTest, StalledOpensWaitUntilReleased)
{
    const struct {
        const char* what;
        uint32_t release;
        // The three frames played after the release, without the silence from before it.
        std::vector<int16_t> heard;
        int lostCalls;
    } cases[] = {
        {"answered", kResultOk, {1, 2, 0}, 0},
        {"refused", kResultNoDriver, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stalling = VirtualSoundCard::create();
        auto dev = stalling->createWaveOut({"Pilot tone", ""});
        int lostCalls = 0;
        bool setUpFailed = false;
        dev->setLostHandler([&](bool failed) {
            ++lostCalls;
            setUpFailed = failed;
        });
        stalling->stallOpens();
        ASSERT_EQ(dev->open(kMono16, {}), kResultOk);
        EXPECT_EQ(stalling->settingUpOutputs("Pilot tone"), 1u);
        Block a({1, 2});
        ASSERT_EQ(dev->prepare(&a.header), kResultOk);
        ASSERT_EQ(dev->write(&a.header), kResultOk);
        stalling->step(5);
        EXPECT_EQ(stalling->line(), (std::vector<int16_t>(5, 0))) << "played before the set-up completed";
        stalling->releaseStall(c.release);
        EXPECT_EQ(stalling->settingUpOutputs("Pilot tone"), 0u);
        const uint64_t from = stalling->now();
        stalling->step(3);
        EXPECT_EQ(stalling->line(from), c.heard);
        EXPECT_EQ(dev->lost(), c.lostCalls > 0);
        // In the answered case this loss makes the first handler call, with false. In the refused
        // case the release already made it, with true, and this must not add a second.
        stalling->loseServer();
        EXPECT_EQ(lostCalls, 1) << "the lost handler runs once";
        EXPECT_EQ(setUpFailed, c.lostCalls > 0) << "told whether it ever played";
        // The block is declared after the device and so destroyed first; reset takes back a header
        // that is still queued, as in the refused case.
        dev->reset();
    }
}

TEST_F(VirtualCardTest, FailedStartsLeaveTheOutputPaused)
{
    openOut();
    card->failStarts(kResultNoDriver, 1);
    ASSERT_EQ(out->pause(), kResultOk);
    // The refused restart uses up the single injected failure, so the same call goes through below
    // without another pause.
    EXPECT_EQ(out->restart(), kResultNoDriver);
    EXPECT_TRUE(card->isPaused("Tone output"));
    EXPECT_EQ(out->restart(), kResultOk);
    EXPECT_FALSE(card->isPaused("Tone output"));
}

TEST_F(VirtualCardTest, CaptureFillsBuffersFromLoopbackInOrder)
{
    auto in = card->createWaveIn({"Line monitor", ""});
    std::vector<WaveHeader*> filled;
    ASSERT_EQ(in->open(kMono16, [&](WaveHeader* h) { filled.push_back(h); }), kResultOk);
    card->setInputLoopback(true);
    Block b1(std::vector<int16_t>(3, 0)), b2(std::vector<int16_t>(3, 0));
    for (Block* b : {&b1, &b2}) {
        ASSERT_EQ(in->prepare(&b->header), kResultOk);
        ASSERT_EQ(in->addBuffer(&b->header), kResultOk);
    }
    ASSERT_EQ(in->start(), kResultOk);
    openOut();
    Block tone({10, 20, 30, 40, 50});
    queue(tone);
    // Seven frames meet room for six: the first buffer takes 10, 20, 30, the second 40, 50, 0, and
    // the seventh frame has no buffer and is dropped.
    card->step(7);
    ASSERT_EQ(filled.size(), 2u);
    EXPECT_EQ(filled[0], &b1.header);
    EXPECT_EQ(b2.header.dwBytesRecorded, 6u);
    // Bytes 2 and 3 are the second sample of the second buffer, put together low byte first.
    EXPECT_EQ(int16_t(uint8_t(b2.data[2]) | (uint8_t(b2.data[3]) << 8)), 50);
    EXPECT_EQ(card->droppedInputFrames(), 1u);
    EXPECT_EQ(in->lostFrames(), 1u) << "the device does not own up to its drop";
    EXPECT_EQ(in->reset(), kResultOk);
    EXPECT_EQ(in->close(), kResultOk);
}

// A refused start leaves capture stopped; a refused reset changes nothing
// (capture goes on, the buffer stays queued); destroying the device releases
// it all the same. The watcher hears each call in order.
TEST_F(VirtualCardTest, CaptureFaultsAndTheCallsOfCaptureDevices)
{
    std::vector<std::string> calls;
    card->watchCaptureCalls([&](const std::string& call) { calls.push_back(call); });
    auto in = card->createWaveIn({"Line monitor", "production"});
    std::vector<WaveHeader*> filled;
    ASSERT_EQ(in->open(kMono16, [&](WaveHeader* h) { filled.push_back(h); }), kResultOk);
    Block a(std::vector<int16_t>(2, 0)), b(std::vector<int16_t>(2, 0));
    for (Block* blk : {&a, &b}) {
        ASSERT_EQ(in->prepare(&blk->header), kResultOk);
        ASSERT_EQ(in->addBuffer(&blk->header), kResultOk);
    }

    card->failCaptureStarts(kResultNoDriver, 1);
    EXPECT_EQ(in->start(), kResultNoDriver);
    card->step(2);
    EXPECT_TRUE(filled.empty()) << "a refused start captured";
    ASSERT_EQ(in->start(), kResultOk);
    card->step(2);
    ASSERT_EQ(filled.size(), 1u);

    card->failCaptureResets(kResultError, 1);
    EXPECT_EQ(in->reset(), kResultError);
    // One buffer is still queued after the refused reset, so close must decline as well.
    EXPECT_EQ(in->close(), kResultStillPlaying) << "a refused reset handed the buffer back";
    card->step(2);
    ASSERT_EQ(filled.size(), 2u) << "a refused reset stopped capture";
    EXPECT_EQ(filled[1], &b.header);

    // Refused calls are listed too: the first start, the reset and the close all failed, yet each
    // has its entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"create Line monitor/production", "open 22050/1/16", "prepare", "add",
                                               "prepare", "add", "start", "start", "reset", "close"}));

    Block c(std::vector<int16_t>(2, 0));
    ASSERT_EQ(in->prepare(&c.header), kResultOk);
    ASSERT_EQ(in->addBuffer(&c.header), kResultOk);
    card->failCaptureResets(kResultError);
    calls.clear();
    // This resets the unique_ptr and so destroys the device; it is not the device's own reset, and
    // the watcher must hear nothing. Capture is still running and holds one buffer, which has to
    // come back through the callback.
    in.reset();
    ASSERT_EQ(filled.size(), 3u) << "destroying the device did not hand its buffer back";
    EXPECT_EQ(filled[2], &c.header);
    EXPECT_TRUE(calls.empty());
    card->step(4);  // the card no longer reaches the device
    EXPECT_EQ(card->droppedInputFrames(), 0u);
}

}  // namespace
}  // namespace talu::test
