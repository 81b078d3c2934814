// SPDX-License-Identifier: Apache-2.0
// --record's files: from the call's start through the message to the
// silence after it, judged against the line's own floor; the longest a file
// may get holds against a hum that never stops.

#include "decoder/LineFixture.h"
#include "decoder/Recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

constexpr double kRate = 22050;

// Speech-like: bursts of a tone in noise with short gaps, `seconds` long.
Signal message(double seconds, double rms)
{
    Signal s;
    for (double t = 0; t + 0.5 <= seconds + 1e-9; t += 0.5) {
        append(s, whiteNoise(0.35, rms, uint32_t(t * 10) + 7));
        append(s, silence(0.15));
    }
    return s;
}

Signal mix(Signal a, const Signal& b)
{
    a.resize(std::max(a.size(), b.size()), 0.0f);
    for (size_t i = 0; i < b.size(); ++i) a[i] += b[i];
    return a;
}

double fileSeconds(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC) << path;
    return double(info.frames) / info.samplerate;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("talu-record-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Plays `line` into a recorder with a pair call of `callSeconds` at
    // `callAt`, reported a little after its end as the decoder reports it.
    void play(const Signal& line, double callAt, double callSeconds, decoder::RecordSettings settings)
    {
        settings.dir = dir.string();
        decoder::Recorder r(
            settings, [](const decoder::Event&) { return std::string("call"); },
            [this](const decoder::Recording& rec) { done.push_back(rec); }, [](const std::string&) {});
        decoder::Event call;
        call.kind = decoder::EventKind::PairCall;
        call.startSeconds = callAt;
        call.lengthMs = callSeconds * 1000;
        const auto reportAt = size_t((callAt + callSeconds + 0.08) * kRate);
        bool told = false;
        for (size_t at = 0; at < line.size(); at += 1024) {
            const size_t n = std::min<size_t>(1024, line.size() - at);
            r.samples(kRate, line.data() + at, n);
            if (!told && at + n >= reportAt) {
                r.event(call);
                told = true;
            }
            if (done.empty()) closedBefore = double(at + n) / kRate;
        }
    }

    fs::path dir;
    std::vector<decoder::Recording> done;
    double closedBefore = 0;  // input heard before the file was closed
};

TEST_F(RecorderTest, CallMessageThenTheSilenceSetting)
{
    struct Case {
        const char* line;
        double floorRms, messageRms, silence;
    };
    const Case cases[] = {
        {"a quiet line", 0.0005, 0.1, 3.0},
        {"a noisy line", 0.03, 0.2, 3.0},
        {"a short silence", 0.0005, 0.1, 1.0},
    };
    for (const Case& c : cases) {
        done.clear();
        Signal line = whiteNoise(2.0, c.floorRms, 1);
        append(line, sine(1207, 1.5, 0.5));
        append(line, message(4.0, c.messageRms));
        line = mix(line, whiteNoise(20.0, c.floorRms, 2));
        play(line, 2.0, 1.5, {"", c.silence, 120});
        ASSERT_EQ(done.size(), 1u) << c.line;
        // The message's last burst ends 0.15 s before its 4 s are out.
        const double expected = 1.5 + 3.85 + c.silence;
        EXPECT_NEAR(done[0].lengthSeconds, expected, 0.2) << c.line;
        EXPECT_NEAR(fileSeconds(done[0].path), done[0].lengthSeconds, 0.001) << c.line;
        EXPECT_NEAR(done[0].startSeconds, 2.0, 0.001) << c.line;
        EXPECT_EQ(done[0].call, decoder::EventKind::PairCall);
        EXPECT_LT(closedBefore, 2.0 + expected + 0.1) << c.line << ": told as soon as it closed";
        fs::remove(done[0].path);
    }
}

// Chatter that never pauses: 20 dB up and down every 0.3 s, as a busy
// channel behind the message.
Signal chatter(double seconds)
{
    Signal s;
    for (double t = 0; t < seconds; t += 0.6) {
        append(s, whiteNoise(0.3, 0.1, uint32_t(t * 10) + 3));
        append(s, whiteNoise(0.3, 0.01, uint32_t(t * 10) + 4));
    }
    return s;
}

TEST_F(RecorderTest, HumEndsTheFileAndALineThatNeverFallsSilentEndsItAtItsLongest)
{
    Signal line = whiteNoise(6.0, 0.0005, 1);
    Signal call = sine(1207, 1.5, 0.5);
    append(call, message(2.0, 0.1));
    // -29 dBFS of mains hum from the call on, 37 dB above the line's floor until then.
    Signal hummed = line;
    append(hummed, mix(call, sine(50, 60.0, 0.05)));
    hummed = mix(hummed, whiteNoise(66.0, 0.0005, 2));
    play(hummed, 6.0, 1.5, {"", 3.0, 120.0});
    ASSERT_EQ(done.size(), 1u);
    // The hum is the floor within seconds: the file ends a little later than on a quiet line.
    EXPECT_GT(done[0].lengthSeconds, 1.5 + 1.85 + 3.0 - 0.2);
    EXPECT_LT(done[0].lengthSeconds, 1.5 + 1.85 + 3.0 + 5.0);

    done.clear();
    Signal busy = line;
    append(busy, mix(call, chatter(60.0)));
    play(busy, 6.0, 1.5, {"", 3.0, 8.0});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NEAR(done[0].lengthSeconds, 8.0, 0.001);
    EXPECT_NEAR(fileSeconds(done[0].path), 8.0, 0.001);
}

TEST_F(RecorderTest, ACallInTheMessageKeepsTheFileOpenAndTheEndClosesIt)
{
    decoder::Recorder r(
        {dir.string(), 1.0, 120}, [](const decoder::Event&) { return std::string("call"); },
        [this](const decoder::Recording& rec) { done.push_back(rec); }, [](const std::string&) {});
    decoder::Event call;
    call.kind = decoder::EventKind::GridCall;
    call.lengthMs = 1000;
    decoder::Event tone = call;
    tone.kind = decoder::EventKind::Tone;

    r.event(call);  // before any sample: nothing to start from
    const Signal quiet = silence(1.0), loud = sine(1000, 1.0, 0.5);
    r.samples(kRate, quiet.data(), quiet.size());
    r.samples(kRate, loud.data(), loud.size());
    r.event(tone);  // not a call: no file
    call.startSeconds = 1.0;
    r.event(call);
    r.samples(kRate, loud.data(), loud.size());
    call.startSeconds = 2.0;
    r.event(call);  // within the first file
    r.samples(kRate, quiet.data(), quiet.size() / 2);
    EXPECT_TRUE(done.empty());
    r.finish();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NEAR(done[0].startSeconds, 1.0, 0.001);
    EXPECT_NEAR(done[0].lengthSeconds, 2.5, 0.001);
    EXPECT_EQ(done[0].call, decoder::EventKind::GridCall);
    EXPECT_EQ(done[0].path, (dir / "call.flac").string());

    // The next call's file does not overwrite it.
    r.samples(kRate, loud.data(), loud.size());
    call.startSeconds = 3.5;
    r.event(call);
    r.finish();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].path, (dir / "call-2.flac").string());
    EXPECT_NEAR(fileSeconds(done[0].path), 2.5, 0.001);
}

}  // namespace
}  // namespace talu::test
