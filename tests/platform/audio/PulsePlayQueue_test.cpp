// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulsePlayQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace talu::test {
namespace {

using platform::audio::PulsePlayQueue;
using platform::audio::WaveHeader;

// One answer of the queue as drain saw it. The pointer is not owned: it points into a header's
// memory, which the fixture keeps for the length of the test.
struct Written {
    const char* data;  // null: silence
    size_t bytes;
};

// Answers requests of `request` bytes until the queue has nothing to give
// or `limit` bytes were written, as the stream's write callback does.
std::vector<Written> drain(PulsePlayQueue& q, size_t request, size_t limit = 1 << 20)
{
    std::vector<Written> out;
    size_t total = 0;
    while (total < limit) {
        // The last request shrinks to what is left, so the total never passes the limit. With
        // request 1764 and limit 4412, after 3970 bytes the queue is asked for 442.
        const auto piece = q.next(std::min(request, limit - total));
        // An empty answer does not move the total, so without this exit the loop would not end.
        if (piece.bytes == 0) break;
        out.push_back({piece.data, piece.bytes});
        // next() alone does not move the queue on; until consumed() is told the bytes, the same
        // position would be offered again.
        q.consumed(piece.bytes);
        total += piece.bytes;
    }
    return out;
}

size_t silenceBytes(const std::vector<Written>& w)
{
    size_t n = 0;
    for (const auto& p : w)
        if (!p.data) n += p.bytes;
    return n;
}

class PulsePlayQueueTest : public ::testing::Test {
protected:
    // Makes a header over fresh memory of its own. The pointer stays good when m_memory grows,
    // because moving the inner vectors does not move their characters.
    WaveHeader header(uint32_t bytes)
    {
        m_memory.emplace_back(bytes, 'x');
        return WaveHeader{m_memory.back().data(), bytes};
    }
    std::vector<std::vector<char>> m_memory;
};

TEST_F(PulsePlayQueueTest, headersAreHandedOverInOrderInPiecesThatNeverCrossABoundary)
{
    // Frames of 2 bytes and no tail of silence.
    PulsePlayQueue q(2, 0);
    WaveHeader a = header(2206), b = header(2206);
    q.push(&a);
    q.push(&b);
    // Two headers of 2206 bytes against requests of 1764 give 1764, 442, 1764, 442. The second
    // request is cut short at the end of the first header instead of being filled up from the
    // next.
    const auto w = drain(q, 1764, 4412);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].data, a.lpData);
    EXPECT_EQ(w[0].bytes, 1764u);
    EXPECT_EQ(w[1].data, a.lpData + 1764);
    EXPECT_EQ(w[1].bytes, 442u);
    EXPECT_EQ(w[2].data, b.lpData);
    EXPECT_EQ(w[2].bytes, 1764u);
    EXPECT_EQ(w[3].data, b.lpData + 1764);
    EXPECT_EQ(q.writtenBytes(), 4412u);
}

TEST_F(PulsePlayQueueTest, aHeaderIsDoneOnceThePlayedPositionReachesItsEnd)
{
    PulsePlayQueue q(2, 0);
    WaveHeader a = header(2206), b = header(2206);
    q.push(&a);
    q.push(&b);
    drain(q, 1000, 4412);
    std::vector<WaveHeader*> done;
    const struct {
        uint64_t played;
        size_t doneSoFar;
    } steps[] = {{0, 0}, {2204, 0}, {2206, 1}, {4410, 1}, {4412, 2}, {9999, 2}};
    for (const auto& s : steps) {
        q.takePlayed(s.played, done);
        EXPECT_EQ(done.size(), s.doneSoFar) << "played " << s.played;
    }
    EXPECT_EQ(done, (std::vector<WaveHeader*>{&a, &b}));
}

TEST_F(PulsePlayQueueTest, aHeaderHandedOverOnlyInPartIsNotDoneWhateverHasPlayed)
{
    PulsePlayQueue q(2, 0);
    WaveHeader a = header(2206);
    q.push(&a);
    // 1764 of 2206 bytes are written, so the header's end is not yet written and the huge position
    // below must not count as reaching it.
    drain(q, 1764, 1764);
    std::vector<WaveHeader*> done;
    q.takePlayed(1'000'000, done);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(q.hasUnwritten());
}

TEST_F(PulsePlayQueueTest, silenceFollowsWhileHeadersWaitThenOnlyTheTail)
{
    // The second argument is the tail: at most 2206 bytes of silence once all headers have been
    // heard.
    PulsePlayQueue q(2, 2206);
    WaveHeader a = header(2206);
    q.push(&a);
    drain(q, 2206, 2206);

    // Waiting to be heard: silence without limit, in bounded pieces.
    const auto whileWaiting = drain(q, 10000, 20000);
    // The wait for the position to reach 2206 is not bounded by the tail, so silence far longer
    // than 2206 bytes is given here.
    EXPECT_EQ(silenceBytes(whileWaiting), 20000u);
    for (const auto& p : whileWaiting) EXPECT_LE(p.bytes, PulsePlayQueue::kMaxSilenceBytes);

    // Heard: no more than the tail, counted from the last real byte.
    std::vector<WaveHeader*> done;
    q.takePlayed(2206, done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(silenceBytes(drain(q, 10000)), 0u) << "the tail was spent while waiting";

    WaveHeader b = header(2206);
    q.push(&b);
    drain(q, 2206, 2206);
    // Positions count silence too: b ends at 2206 + 20000 + 2206 = 24412, not at 4412. Passing
    // writtenBytes() reaches that end exactly, and the full tail is then counted afresh from
    // there.
    q.takePlayed(q.writtenBytes(), done);
    EXPECT_EQ(silenceBytes(drain(q, 10000)), 2206u);
}

// The owner holds silence back while the server still has sound in hand:
// a header that arrives later must not land behind silence nobody needed.
TEST_F(PulsePlayQueueTest, silenceStaysWithinTheRoomGivenAndNeverHoldsSoundBack)
{
    PulsePlayQueue q(2, 2206);
    WaveHeader a = header(2206), b = header(2206);
    q.push(&a);
    EXPECT_EQ(q.next(4096, 0).bytes, 2206u) << "sound is written whatever the room";
    q.consumed(2206);
    const struct {
        uint64_t room;
        size_t silence;
    } rows[] = {{0, 0}, {1, 0}, {3, 2}, {1000, 1000}, {UINT64_MAX, 4096}};
    for (const auto& r : rows) {
        // The pieces are looked at but not consumed, so each row starts from the same position and
        // b can still follow a directly.
        const auto piece = q.next(4096, r.room);
        EXPECT_EQ(piece.data, nullptr);
        EXPECT_EQ(piece.bytes, r.silence) << "room " << r.room;
    }
    q.push(&b);
    EXPECT_EQ(q.next(4096, 0).data, b.lpData) << "the next header follows the first at once";
}

// Once the owner says the sound has ended, no sound can land behind the
// tail, so the tail goes right behind the last header, room or not; more
// silence than that, and silence behind a new sound, keep to the room.
TEST_F(PulsePlayQueueTest, anEndedSoundIsFollowedByItsTailAtOnceAndANewSoundWaitsForRoomAgain)
{
    PulsePlayQueue q(2, 2206);
    WaveHeader a = header(2206), b = header(2206);
    q.push(&a);
    q.endSound();
    // Ending the sound adds the tail to what is still owed: 2206 + 2206 = 4412 bytes.
    EXPECT_EQ(q.unwrittenBytes(), 2206u + 2206u) << "the sound and its tail";
    const auto first = q.next(1000, 0);
    EXPECT_EQ(first.data, a.lpData) << "the sound itself comes first";
    q.consumed(first.bytes);
    EXPECT_EQ(q.unwrittenBytes(), 1206u + 2206u) << "a header handed over in part";
    q.consumed(q.next(4096, 0).bytes);

    const struct {
        uint64_t room;
        const char* data;
        size_t bytes;
    } rows[] = {{0, nullptr, 1000}, {0, nullptr, 1000}, {0, nullptr, 206}, {0, nullptr, 0}, {500, nullptr, 500}};
    for (const auto& r : rows) {
        const auto piece = q.next(1000, r.room);
        EXPECT_EQ(piece.data, r.data);
        EXPECT_EQ(piece.bytes, r.bytes) << "room " << r.room << " after " << q.writtenBytes() << " bytes";
        q.consumed(piece.bytes);
    }
    EXPECT_EQ(q.unwrittenBytes(), 0u);

    q.push(&b);
    // Pushing b takes back the end of the sound. Its 2206 bytes are written, and the tail behind
    // it has to wait for room once more.
    q.consumed(q.next(4096, 0).bytes);
    EXPECT_EQ(q.next(4096, 0).bytes, 0u) << "a new sound is not ended";
}

TEST_F(PulsePlayQueueTest, onlyWholeFramesArePlayedAndRequestsAreRoundedDownToFrames)
{
    PulsePlayQueue q(4, 0);
    // With frames of 4 bytes, 2207 bytes hold 551 frames, 2204 bytes, and 3 bytes hold none.
    WaveHeader odd = header(2207), tiny = header(3);
    q.push(&odd);
    q.push(&tiny);
    EXPECT_EQ(q.next(3).bytes, 0u);
    // The first request, 4094, rounds down to 4092 but stops at the 2204 playable bytes of the
    // first header. Neither header has been reported as played, so silence follows even with a
    // tail of 0.
    const auto w = drain(q, 4094, 4094);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0].bytes, 2204u);
    EXPECT_EQ(w[1].data, nullptr) << "silence, not the odd byte, follows";
    std::vector<WaveHeader*> done;
    q.takePlayed(2204, done);
    EXPECT_EQ(done, (std::vector<WaveHeader*>{&odd, &tiny})) << "a header without a frame ends where it starts";
}

TEST_F(PulsePlayQueueTest, anEmptyHeaderEndsWhereTheOneBeforeItEnds)
{
    PulsePlayQueue q(2, 0);
    WaveHeader a = header(2206), empty = header(0), b = header(2206);
    q.push(&a);
    q.push(&empty);
    q.push(&b);
    // Writes a whole as 1764 + 442 and stops before b. The empty header has no bytes to hand over,
    // so its end is 2206 as well, and it must come back with a, after it.
    drain(q, 1764, 2206);
    std::vector<WaveHeader*> done;
    q.takePlayed(2204, done);
    EXPECT_TRUE(done.empty());
    q.takePlayed(2206, done);
    EXPECT_EQ(done, (std::vector<WaveHeader*>{&a, &empty}));
}

TEST_F(PulsePlayQueueTest, takeAllReturnsEveryHeaderInQueueOrderAndLeavesNothingToWrite)
{
    PulsePlayQueue q(2, 2206);
    WaveHeader a = header(2206), b = header(2206), c = header(2206);
    q.push(&a);
    q.push(&b);
    q.push(&c);
    // 2206 bytes of a and 794 of b.
    drain(q, 3000, 3000);  // a handed over, b in part
    std::vector<WaveHeader*> all;
    q.takeAll(all);
    EXPECT_EQ(all, (std::vector<WaveHeader*>{&a, &b, &c}));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.next(4096).bytes, 0u) << "no tail after a reset";

    // The next header starts whole, not where b was cut.
    WaveHeader d = header(2206);
    // A write offset left over from b would make this piece start 794 bytes into d.
    q.push(&d);
    EXPECT_EQ(q.next(4096).data, d.lpData);
}

}  // namespace
}  // namespace talu::test
