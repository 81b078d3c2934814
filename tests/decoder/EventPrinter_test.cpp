// SPDX-License-Identifier: Apache-2.0
// What the decoder writes around its events: names from outside made safe
// for text and JSON, date lines in live text, failed writes.

#include "decoder/EventPrinter.h"
#include "decoder/NameText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace talu::decoder;
using namespace std::chrono_literals;

// Each row gives raw bytes, the verdict of isUtf8 and the result of utf8Replaced. Valid sequences
// are copied and each byte that fits none becomes one U+FFFD, so the three bytes of the overlong
// slash give three replacements, not one.
TEST(NameText, Utf8CheckAndReplacement)
{
    // U+FFFD itself, written as its three UTF-8 bytes.
    const std::string fffd = "\xef\xbf\xbd";
    struct Row {
        std::string bytes;
        bool utf8;
        std::string replaced;
    };
    const std::vector<Row> rows = {
        {"", true, ""},
        {"calls/shift 1.wav", true, "calls/shift 1.wav"},
        {"caf\xc3\xa9 \xd0\xbb\xd0\xbe\xd0\xba \xe2\x82\xac \xf0\x9f\x93\x9e", true,
         "caf\xc3\xa9 \xd0\xbb\xd0\xbe\xd0\xba \xe2\x82\xac \xf0\x9f\x93\x9e"},
        {"caf\xe9.wav", false, "caf" + fffd + ".wav"},           // Latin-1
        {"\xc0\xaf", false, fffd + fffd},                        // overlong "/"
        {"\xe0\x80\xaf", false, fffd + fffd + fffd},             // overlong, three bytes
        {"\xed\xa0\x80", false, fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"end\xc3", false, "end" + fffd},                        // cut short at the end
        {"\xc3(", false, fffd + "("},                            // lead byte without its tail
        {"\x80x\xbf", false, fffd + "x" + fffd},                 // lone tail bytes
        {"\xf4\x8f\xbf\xbf\x7f", true, "\xf4\x8f\xbf\xbf\x7f"},  // U+10FFFF, DEL
    };
    for (const Row& row : rows) {
        // The trace carries the replaced form, which is valid UTF-8 even where row.bytes is not.
        SCOPED_TRACE(row.replaced);
        EXPECT_EQ(isUtf8(row.bytes), row.utf8);
        EXPECT_EQ(utf8Replaced(row.bytes), row.replaced);
        // Whatever went in, the result must pass the same check that may have refused the input.
        EXPECT_TRUE(isUtf8(utf8Replaced(row.bytes)));
    }
}

TEST(NameText, OneLineEscapesControlCharacters)
{
    EXPECT_EQ(oneLine("a\nb\r\tc\x1b[2J\x7f"), "a\\x0ab\\x0d\\x09c\\x1b[2J\\x7f");
    // The explicit length of 5 keeps the zero byte and the x after it. Built from the bare
    // literal, the string would end at "nul" and the escape would go untested.
    EXPECT_EQ(oneLine(std::string("nul\0x", 5)), "nul\\x00x");
    // Only control characters are escaped: a stray Latin-1 byte, a two-byte letter, a tilde and a
    // backslash come back unchanged. Bad encoding is the business of utf8Replaced.
    EXPECT_EQ(oneLine("caf\xe9 \xc3\xa9 ~ \\"), "caf\xe9 \xc3\xa9 ~ \\");
}

// Local time is read through TZ: the tests set it, and put it back.
class EventPrinterTest : public ::testing::Test {
protected:
    // NOLINTBEGIN(concurrency-mt-unsafe): these tests start no thread
    void SetUp() override
    {
        // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
        // records that TZ was not set at all, so that TearDown removes it rather than setting it
        // to an empty string.
        if (const char* tz = std::getenv("TZ")) m_tz = tz;
        // With UTC as local time, the clock times expected below hold on any machine.
        setenv("TZ", "UTC0", 1);
        tzset();
        m_file = std::tmpfile();
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override
    {
        std::fclose(m_file);
        if (m_tz)
            setenv("TZ", m_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // NOLINTEND(concurrency-mt-unsafe)

    std::string written()
    {
        // A stream that was written to must be repositioned before it is read. The rewind also
        // flushes what is buffered, so the result is everything printed since SetUp.
        std::rewind(m_file);
        std::string out;
        // c is an int so that EOF stays distinct from a 0xff byte.
        for (int c; (c = std::fgetc(m_file)) != EOF;) out += char(c);
        return out;
    }

    // The start is counted in seconds from the origin: the start time when live, the beginning of
    // the file otherwise. Level and SNR are left at their defaults, which print as 0.0.
    static Event pilotAt(double seconds)
    {
        Event e;
        e.kind = EventKind::Pilot;
        e.startSeconds = seconds;
        e.lengthMs = 500;
        e.tones = {{3300.0, 500.0}};
        return e;
    }

    std::FILE* m_file = nullptr;

private:
    std::optional<std::string> m_tz;
};

// 2026-12-31 23:59:58 UTC.
const std::chrono::system_clock::time_point kBeforeMidnight = std::chrono::system_clock::from_time_t(1798761598);

TEST_F(EventPrinterTest, LiveTextGivesTheDateAtStartAndWhenItChanges)
{
    EventPrinter out(m_file, "test", {});
    EventOrigin live;
    live.live = true;
    live.startTime = kBeforeMidnight;
    out.started(kBeforeMidnight);
    out.print(pilotAt(1.5), live);
    // 23:59:58 plus 2.25 s is 00:00:00.250 of the next day, so a date line comes first. The 1.5 s
    // event before it still falls on the day that started() announced and gets none.
    out.print(pilotAt(2.25), live);
    out.print(pilotAt(3.0), live);
    out.print(pilotAt(1.75), live);  // a cut call, told after a newer one
    const std::string tail = "  pilot 3300  3300.0 Hz  500.0 ms  0.0 dBFS  SNR 0.0 dB\n";
    // The last event steps back to 23:59:59.750 of the old day and gets a date line too: a date
    // that differs from the last one printed is enough, it need not be later.
    EXPECT_EQ(written(), "date 2026-12-31\n"
                         "23:59:59.500"
                             + tail + "date 2027-01-01\n00:00:00.250" + tail + "00:00:01.000" + tail
                             + "date 2026-12-31\n23:59:59.750" + tail);
}

TEST_F(EventPrinterTest, NoDateLinesInJsonOrForRecordings)
{
    EventOrigin live;
    live.live = true;
    live.startTime = kBeforeMidnight;
    EventPrinter json(m_file, "test", {true});
    json.started(kBeforeMidnight);
    json.print(pilotAt(3.0), live);
    EventOrigin file;
    file.file = "a.wav";
    file.prefix = "a.wav";
    EventPrinter text(m_file, "test", {false});
    text.print(pilotAt(3.0), file);
    // Both printers wrote to the same file, so one search for "date" covers the JSON and the text.
    const std::string out = written();
    EXPECT_EQ(out.find("date"), std::string::npos) << out;
    EXPECT_NE(out.find("\"time\":\"2027-01-01T00:00:01.000+00:00\""), std::string::npos) << out;
    // For a recording the time is the offset into it, 3 s, not a time of day. The leading newline
    // shows that the line starts with the prefix, right after the JSON line.
    EXPECT_NE(out.find("\na.wav: 00:00:03.000  pilot"), std::string::npos) << out;
}

TEST_F(EventPrinterTest, FailedWriteThrowsNamingTheOutput)
{
    // /dev/full opens normally, but writes to it fail with ENOSPC. As stdio buffers, the error
    // shows only on a flush, so print() has to flush in order to throw for its own event.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EventOrigin file;
    file.file = "a.wav";
    for (const bool json : {false, true}) {
        EventPrinter out(full, "standard output", {json});
        try {
            out.print(pilotAt(1.0), file);
            ADD_FAILURE() << "no error";
        } catch (const OutputError& e) {
            EXPECT_STREQ(e.what(), "standard output: No space left on device");
        }
        // The error flag of a stream stays set until cleared. Without this the JSON pass would
        // start with the failure left by the text pass.
        std::clearerr(full);
    }
    std::fclose(full);
}

}  // namespace
}  // namespace talu::test
