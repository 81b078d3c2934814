// SPDX-License-Identifier: Apache-2.0
// Raw samples on a pipe that stays open, as a live feed writes them: a call
// is named from what has arrived, not once a read buffer fills or the
// writer closes.

#include "decoder/FileInput.h"
#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using talu::decoder::Event;
using talu::decoder::EventKind;

namespace talu::test {
namespace {

class RawPipeInputTest : public ConsoleLineTest {};

TEST_F(RawPipeInputTest, CallOnAnOpenPipeIsNamedBeforeTheWriterCloses)
{
    // 0.45 s of silence, TALU button 05 (1.5 s), 0.25 s of silence: the call
    // and the quiet after it end inside a read buffer of 8192 frames.
    pause(0.45);
    play(0, [] { talu::tones::PlayPairCall(5); });
    pause(0.25);
    std::vector<unsigned char> bytes;
    for (int16_t v : card->line()) {
        bytes.push_back(uint8_t(uint16_t(v) & 0xff));
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    bytes.push_back(0x12);  // an odd byte: half a frame, carried until the writer closes

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* in = fdopen(fds[0], "rb");
    ASSERT_NE(in, nullptr);
    std::mutex lock;
    std::condition_variable named;
    std::vector<Event> events;
    std::thread reader([&] {
        talu::decoder::decodeRaw(in, "-", 22050, [&](const Event& e) {
            std::lock_guard<std::mutex> g(lock);
            events.push_back(e);
            named.notify_all();
        });
    });
    // In uneven writes; the pipe takes at most 64 KiB at once.
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fds[1], bytes.data() + at, std::min<size_t>(bytes.size() - at, 3001));
        ASSERT_GT(n, 0);
        at += size_t(n);
    }
    bool before;
    {
        std::unique_lock<std::mutex> g(lock);
        before = named.wait_for(g, std::chrono::seconds(5), [&] { return !events.empty(); });
    }
    close(fds[1]);
    reader.join();
    std::fclose(in);
    EXPECT_TRUE(before) << "nothing named until the writer closed";
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].kind, EventKind::PairCall);
    EXPECT_EQ(events[0].identity.button, 5);
}

}  // namespace
}  // namespace talu::test
