// SPDX-License-Identifier: Apache-2.0
#include "tones/Sequences.h"

#include "calls/CallTables.h"
#include "calls/CallTexts.h"
#include "platform/audio/DeviceError.h"
#include "support/ToneFixture.h"
#include "tones/Audio.h"
#include "tones/SequenceHost.h"
#include "tones/Synthesis.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace talu::tones;
using talu::platform::audio::EALAudioError;
using talu::platform::audio::kResultBadFormat;
using talu::platform::audio::VirtualSoundCard;

namespace talu::test {
namespace {

// Records when the sequence pumps and what it shows, counted in blocks
// queued at that moment.
class RecordingHost : public SequenceHost {
public:
    // Each entry is ToneBlocksInFlight() as the pump is entered, so the list gives both the number
    // of pumps and how far the sequence had got at each.
    std::vector<int32_t> pumps;
    std::vector<std::pair<int32_t, std::string>> texts;
    int begun = 0, ended = 0;

    void beginSequence() override { ++begun; }
    void endSequence() override { ++ended; }
    void processMessages() override { pumps.push_back(ToneBlocksInFlight()); }
    void setDisplayText(const std::string& text) override { texts.emplace_back(ToneBlocksInFlight(), text); }
};

// The base SetUp runs first and the base TearDown last, so the recording host is attached and
// detached while the tone output fixture is up.
class SequencesTest : public ToneOutputFixture {
protected:
    RecordingHost host;
    void SetUp() override
    {
        ToneOutputFixture::SetUp();
        SetSequenceHost(&host);
    }
    void TearDown() override
    {
        SetSequenceHost(nullptr);
        // A test may have selected a row that lived on its own stack, so a row of the table is
        // selected again for what runs next.
        SetModeRow(calls::FindModeRow(0));
        ToneOutputFixture::TearDown();
    }
};

struct ToneRun {
    int32_t blocks;
    int32_t frequency;
};

// One call and what it must queue. Empty `runs` mean that nothing is queued, `dual` gives the kind
// of all its blocks, and `pumpBefore` marks the circular calls, which pump once before their first
// block and not after their last.
struct SequenceRow {
    const char* name;
    int32_t mode;
    std::function<void()> play;
    std::vector<ToneRun> runs;
    bool dual;
    bool pumpBefore = false;
};

// The runs of a circular call: eight fixed ones, 255 blocks together, then steps through `rest`,
// the last of them `lastBlocks` long. `last` counts runs from zero and must lie in 8 to 11, as
// `rest` has four entries. circular(8, 2) adds 2 blocks of 890 Hz for 257 in all; circular(11, 34)
// adds 96 blocks at 890, 1215 and 1360 Hz and 34 at 1620 Hz for 385.
std::vector<ToneRun> circular(int32_t last, int32_t lastBlocks)
{
    // clang-format off
    std::vector<ToneRun> runs = {{31, 430}, {32, 316}, {32, 430}, {32, 585}, {32, 795}, {32, 1080}, {32, 1470}, {32, 2000}};
    // clang-format on
    const int32_t rest[] = {890, 1215, 1360, 1620};
    for (int32_t k = 8; k < last; ++k) runs.push_back({32, rest[k - 8]});
    runs.push_back({lastBlocks, rest[last - 8]});
    return runs;
}

const std::vector<SequenceRow>& sequenceRows()
{
    static const std::vector<SequenceRow> rows = {
        {"pair 1, mode 0", 0, [] { PlayPairCall(1); }, {{15, 1071}, {15, 1241}}, false},
        {"pair 5, mode 0", 0, [] { PlayPairCall(5); }, {{15, 1207}, {15, 1479}}, false},
        {"pair 1, mode 1", 1, [] { PlayPairCall(1); }, {{5, 1071}, {5, 1241}}, false},
        {"pair 28, mode 1", 1, [] { PlayPairCall(28); }, {{5, 1479}, {5, 1071}}, false},
        {"pair 1, mode 2", 2, [] { PlayPairCall(1); }, {{5, 1547}, {5, 1071}}, false},
        {"pair 14, mode 2", 2, [] { PlayPairCall(14); }, {{5, 1581}, {5, 1411}}, false},
        {"pair 3, mode 3", 3, [] { PlayPairCall(3); }, {}, false},
        {"dtiv 2-1", 3, [] { PlayDtivCall(2, 1); }, {{15, 430}, {33, 316}}, false},
        {"dtiv 11-7, mode 0", 0, [] { PlayDtivCall(11, 7); }, {{15, 1620}, {33, 2000}}, false},
        {"circular 7", 3, [] { PlayCircular(7); }, circular(8, 2), false, true},
        {"circular 11", 3, [] { PlayCircular(11); }, circular(11, 34), false, true},
        {"role 2, mode 0", 0, [] { PlayRoleTone(2); }, {{400, 700}}, true},
        {"role 2, mode 1", 1, [] { PlayRoleTone(2); }, {{400, 700}}, false},
        {"role 1, mode 2", 2, [] { PlayRoleTone(1); }, {{400, 1400}}, false},
        {"role 3, mode 0", 0, [] { PlayRoleTone(3); }, {{400, 1000}}, true},
        {"role 4, mode 3", 3, [] { PlayRoleTone(4); }, {{400, 2100}}, false},
        {"key down", 1, [] { PlayPttKeyDown(); }, {{2, 2227}, {2, 2295}}, false},
        {"key up", 2, [] { PlayPttKeyUp(); }, {{2, 2295}, {2, 2227}}, false},
        {"clear, mode 0", 0, [] { PlayClearTone(); }, {{31, 1139}}, true},
        {"clear, mode 1", 1, [] { PlayClearTone(); }, {{5, 1071}, {5, 1207}}, false},
        {"clear, mode 3", 3, [] { PlayClearTone(); }, {{5, 1071}, {5, 1207}}, false},
    };
    return rows;
}

// Nothing steps the card in this test, so a call's blocks stay queued and can be counted and read
// back once it returns.
TEST_F(SequencesTest, EachSequenceQueuesItsBlocksFrequenciesAndKind)
{
    for (const SequenceRow& row : sequenceRows()) {
        SCOPED_TRACE(row.name);
        SetModeRow(calls::FindModeRow(row.mode));
        // Assigning to the member empties the records but keeps its address, which is the one
        // SetSequenceHost was given.
        host = RecordingHost{};
        WaveOutHandle->reset();
        card->clearRecordings();
        row.play();

        int32_t blocks = 0;
        for (const ToneRun& r : row.runs) blocks += r.blocks;
        EXPECT_EQ(card->queuedBlocks("Tone output"), size_t(blocks));
        // A row with no runs ends here; runs.back() further down needs at least one.
        if (blocks == 0) {
            EXPECT_TRUE(host.pumps.empty());
            continue;
        }
        EXPECT_EQ(SampleCounter, 1103 * blocks);
        EXPECT_EQ(blockSample(0, 0), 0);

        // `b` runs on across the runs, because the phase comes from the position in the whole
        // sequence, not in the run: the 1241 Hz half of pair 1 in mode 0 begins at sample 15 *
        // 1103 = 16545.
        int32_t b = 0;
        for (const ToneRun& r : row.runs) {
            for (int32_t k = 0; k < r.blocks; ++k, ++b) {
                for (int32_t i = 0; i < 1103; i += 37) {
                    ASSERT_NEAR(blockSample(b, i), idealSample(r.frequency, int64_t(b) * 1103 + i, row.dual), 1)
                        << "block " << b << " sample " << i;
                }
            }
        }
        EXPECT_EQ(CurrentFrequency, row.runs.back().frequency);

        // Blocks queued at each pump: once the sound starts, three blocks are
        // handed over before the window runs, then one more per pump.
        std::vector<int32_t> queuedAtPumps;
        if (row.pumpBefore) queuedAtPumps.push_back(0);
        // For 30 blocks this gives 3 to 30, the last pump coming after the last block. A circular
        // call of 257 blocks gives 0 and then 3 to 256.
        for (int32_t k = 3; k <= (row.pumpBefore ? blocks - 1 : blocks); ++k) queuedAtPumps.push_back(k);
        EXPECT_EQ(host.pumps, queuedAtPumps);
        EXPECT_EQ(host.begun, 1);
        EXPECT_EQ(host.ended, 1);
    }
}

// The text is recorded with the number of blocks in flight, so a text shown early would carry a
// smaller number. The queue is not reset between rows: 10 after a row of 30 also needs the new
// call to drop the old blocks.
TEST_F(SequencesTest, PairCallWritesItsTextAfterTheLastBlock)
{
    struct Row {
        int32_t mode, button;
        const char* text;
        int32_t blocks;
    };
    // clang-format off
    const Row rows[] = {
        {0, 1, " 1 1071/1241", 30},
        {1, 1, " 1 1071/1241", 10},
        {0, 12, " 12 1241/1683", 30},
        {2, 1, " 1 1547/1071", 10},
        {2, 14, " 14 1581/1411", 10},
    };
    // clang-format on
    for (const Row& r : rows) {
        SetModeRow(calls::FindModeRow(r.mode));
        host = RecordingHost{};
        PlayPairCall(r.button);
        ASSERT_EQ(host.texts.size(), 1u);
        EXPECT_EQ(host.texts[0].second, r.text);
        EXPECT_EQ(host.texts[0].first, r.blocks);
        ASSERT_FALSE(host.pumps.empty());
        EXPECT_EQ(host.pumps.back(), r.blocks) << "the last pump comes after the last block";
    }
    SetModeRow(calls::FindModeRow(3));
    host = RecordingHost{};
    PlayPairCall(1);
    EXPECT_TRUE(host.texts.empty());
}

// The tables are the one source of a call's tones: a row changed here (a
// test-only mode) changes what is queued and what is written together.
TEST_F(SequencesTest, AChangedRowChangesTheSoundAndItsTextTogether)
{
    // The button number is the index and the entry a frequency code, so only button 4 is given
    // codes here.
    std::array<int32_t, 31> first{}, second{};
    first[4] = 7;   // 1547 Hz
    second[4] = 4;  // 1309 Hz
    static constexpr calls::ModeTone kClearing = {1300, 1500, 6, 2};
    // A copy, so the shared table keeps its own row. It points at the locals above, which have to
    // outlive its use.
    calls::CallModeRow row = calls::kCallModes[1];
    row.codesFirst = &first;
    row.codesSecond = &second;
    row.pairBlocks = 8;
    // Blocks 0 to 2 take the first tone and blocks 3 to 7 the second, hence the expected runs of 3
    // and 5.
    row.pairSwitchBlock = 3;
    row.clearing = &kClearing;
    SetModeRow(&row);

    // The sequence writes a pair call's text; the window writes the
    // clearing tone's from the same row.
    const auto shownBySequence = [](const RecordingHost& h) { return h.texts.empty() ? "" : h.texts[0].second; };
    const auto clearingText = [&row](const RecordingHost&) { return calls::ClearingText(calls::ClearingTone(&row)); };
    struct Case {
        const char* name;
        std::function<void()> play;
        std::vector<ToneRun> runs;
        std::function<std::string(const RecordingHost&)> text;
        const char* expected;
    };
    const Case cases[] = {
        {"pair call", [] { PlayPairCall(4); }, {{3, 1547}, {5, 1309}}, shownBySequence, " 4 1547/1309"},
        {"clearing", [] { PlayClearTone(); }, {{2, 1300}, {4, 1500}}, clearingText, "OTB-1300/1500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost{};
        WaveOutHandle->reset();
        c.play();
        int32_t b = 0;
        for (const ToneRun& r : c.runs)
            for (int32_t k = 0; k < r.blocks; ++k, ++b)
                for (int32_t i = 0; i < 1103; i += 101)
                    ASSERT_NEAR(blockSample(b, i), idealSample(r.frequency, int64_t(b) * 1103 + i, false), 1)
                        << "block " << b << " sample " << i;
        EXPECT_EQ(card->queuedBlocks("Tone output"), size_t(b));
        EXPECT_EQ(c.text(host), c.expected);
    }
}

// A pump that takes longer than a block plays: the card runs on while the
// window's messages are handled, as a loaded machine's repaints make it.
class SlowPumpHost : public RecordingHost {
public:
    // `framesPerPump` is how far the card plays during each pump. The card is held by reference
    // and must outlive the host.
    SlowPumpHost(VirtualSoundCard& card, uint64_t framesPerPump) : m_card(card), m_frames(framesPerPump) {}
    void processMessages() override
    {
        // Recorded before the card moves on, so the entry is what was queued on entry, not what
        // the pump left.
        RecordingHost::processMessages();
        m_card.step(m_frames);
    }

private:
    VirtualSoundCard& m_card;
    uint64_t m_frames;
};

// However long each pump takes, up to the two blocks' worth of sound it may
// still be ahead, the sequence keeps the line fed: a role tone plays back to
// back, without the gap that pumps a little slower than a block once opened
// half a second in.
TEST_F(SequencesTest, PumpsSlowerThanABlockNeverLetTheLineRunDry)
{
    const struct {
        double pumpBlocks;  // how long each pump takes, in blocks
    } rows[] = {{0.5}, {1.2}, {2.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE("pumps of " + std::to_string(r.pumpBlocks) + " blocks");
        SlowPumpHost slow(*card, uint64_t(r.pumpBlocks * calls::kBlockSamples));
        SetSequenceHost(&slow);
        // The card still lists the blocks played in earlier rows; this count is where the present
        // row's begin.
        const size_t before = card->playedBlocks("Tone output").size();
        SetModeRow(calls::FindModeRow(1));
        PlayRoleTone(1);
        // Blocks may still be queued when the sequence returns, so the card plays on until idle,
        // with ten blocks to spare beyond the tone's 400.
        card->stepUntilIdle(uint64_t(calls::kRoleToneBlocks + 10) * calls::kBlockSamples);
        // `slow` ends with this turn of the loop, so the fixture's host takes over first.
        SetSequenceHost(&host);

        auto played = card->playedBlocks("Tone output");
        played.erase(played.begin(), played.begin() + long(before));
        ASSERT_EQ(played.size(), size_t(calls::kRoleToneBlocks));
        for (size_t k = 1; k < played.size(); ++k)
            ASSERT_EQ(played[k].startFrame, played[k - 1].endFrame) << "a gap before block " << k;
        // Pumps of 2 blocks leave room for about 200 in a tone of 400 blocks; more than 100 shows
        // that keeping the line fed did not do away with them.
        EXPECT_GT(slow.pumps.size(), size_t(calls::kRoleToneBlocks) / 4) << "the window was left without its messages";
    }
}

TEST_F(SequencesTest, ANewSequenceCutsOffASoundingOne)
{
    SetModeRow(calls::FindModeRow(0));
    PlayRoleTone(1);
    // 3000 frames are two whole blocks and 794 samples of the third, so the cut falls in the
    // middle of a block.
    card->step(3000);
    const uint64_t cut = card->now();
    PlayPttKeyDown();
    EXPECT_EQ(card->queuedBlocks("Tone output"), 4u);
    card->stepUntilIdle(10 * 1103);
    EXPECT_EQ(card->rewrittenBlocks(), 0u) << "no block the device held was refilled";
    // From the cut on the line must carry the key burst alone, starting at phase zero: 2206
    // samples of 2227 Hz, then 2206 of 2295 Hz.
    const auto line = card->line(cut);
    ASSERT_GE(line.size(), 4u * 1103);
    for (int32_t n = 0; n < 4 * 1103; n += 11)
        ASSERT_NEAR(line[size_t(n)], idealSample(n < 2206 ? 2227 : 2295, n, false), 1) << n;
}

// Each key burst is four blocks and plays out before the next begins, so played block 4 is the
// first of the second burst and must be the pool's first block again.
TEST_F(SequencesTest, SequencesStartAgainFromBlockZero)
{
    SetModeRow(calls::FindModeRow(1));
    PlayPttKeyDown();
    card->stepUntilIdle(10 * 1103);
    PlayPttKeyUp();
    card->stepUntilIdle(10 * 1103);
    const auto rows = card->playedBlocks("Tone output");
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].header, &ToneBlocks[0]);
    EXPECT_EQ(rows[4].header, &ToneBlocks[0]);
    EXPECT_EQ(card->rewrittenBlocks(), 0u);
}

TEST_F(SequencesTest, UnavailableOutputRaisesAndQueuesNothing)
{
    SetModeRow(calls::FindModeRow(0));
    card->loseServer();
    card->failOpens(kResultBadFormat);
    try {
        PlayPairCall(5);
        FAIL() << "no error raised";
    } catch (const EALAudioError& e) {
        EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20");
    }
    EXPECT_TRUE(host.texts.empty()) << "a call that was not sent is never shown";
    EXPECT_TRUE(host.pumps.empty());

    // Once the server is back the next call reopens the output and plays.
    card->failOpens(0, 0);
    card->restoreServer();
    PlayPairCall(5);
    EXPECT_EQ(card->queuedBlocks("Tone output"), 30u);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0].second, " 5 1207/1479");
}

TEST_F(SequencesTest, OutputThatFailedToOpenAtStartIsOpenedAtTheFirstCall)
{
    CloseToneOutput();
    // Just one open is made to fail: OpenToneOutput reports it by returning -2, and the open that
    // PlayClearTone then needs goes through.
    card->failOpens(kResultBadFormat, 1);
    ASSERT_EQ(OpenToneOutput(), -2);
    SetModeRow(calls::FindModeRow(1));
    PlayClearTone();
    EXPECT_EQ(card->queuedBlocks("Tone output"), 10u);
    EXPECT_EQ(BlockBytes, 2206);
}

}  // namespace
}  // namespace talu::test
