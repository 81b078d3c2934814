// SPDX-License-Identifier: Apache-2.0
// The line monitor of the running window on a real sound server: a tone
// played into the sink from another process reaches the window's capture
// and its frequency readout; and the console does not come up at all
// without a sound server.

#include "support/PulseChild.h"
#include "support/PulseSignal.h"
#include "support/PulseWindowFixture.h"

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRate = PulseDaemon::kSampleRate;
// Bin 12 of the 256-point transform: 12 * 22050 / 256 Hz.
constexpr double kBinTwelveHz = 1033.59375;
// From the sound reaching the monitor to the readout showing it: the
// capture's chunks (up to ~85 ms), one buffer's measurement and the hand-off.
constexpr auto kReadoutDelay = 1000ms;

using MonitorReadoutTest = PulseWindowFixture;

TEST_F(MonitorReadoutTest, aTonePlayedIntoTheSinkShowsItsFrequencyAndSilenceShowsZero)
{
    // Capture is running once the silent line has been measured.
    ASSERT_TRUE(pumpUntil([&] { return readout() == "0"; }, 6s)) << "readout " << readout().toStdString();

    const size_t before = recorder.frames();
    const auto tone = sineSamples(kBinTwelveHz, 10000.0 / 32767.0, 2 * kRate, uint32_t(kRate));
    auto player = playThroughPacat(daemon, tone);
    ASSERT_TRUE(player.running());

    // Timed from when the tone is on the monitor, not from pacat's start.
    std::optional<size_t> onset;
    ASSERT_TRUE(pumpUntilRecorded([&](const auto& s) { return (onset = firstNonZero(s, before)).has_value(); }, 5s))
        << "pacat's tone never reached the sink";
    const auto toneHeard = heardAt(*onset);
    ASSERT_TRUE(pumpUntil([&] { return readout() == "1034"; }, 5s)) << "readout " << readout().toStdString();
    const double toneMs = msBetween(toneHeard, Clock::now());
    EXPECT_LT(toneMs, double(kReadoutDelay.count()));

    // It stays while the tone lasts.
    pumpFor(300ms);
    EXPECT_EQ(readout(), "1034");

    ASSERT_TRUE(pumpUntil([&] { return readout() == "0"; }, 5s)) << "readout " << readout().toStdString();
    const auto zeroShown = Clock::now();
    const auto rec = recorder.samples();
    const auto last = lastNonZero(rec);
    ASSERT_TRUE(last);
    EXPECT_GE(*last + 2, *onset + tone.size()) << "the readout fell to 0 while the tone still sounded";
    const double silenceMs = msBetween(heardAt(*last), zeroShown);
    EXPECT_LT(silenceMs, double(kReadoutDelay.count()));
    EXPECT_EQ(player.wait(5s), 0);
    std::cout << "readout: \"1034\" " << toneMs << " ms after the tone reached the monitor, \"0\" " << silenceMs
              << " ms after it ended\n";
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MonitorStartupTest, withoutASoundServerTheConsoleEndsWithCodeOneAndSaysWhy)
{
    const std::string talu = TALU_BINARY_DIR "/talu";
    ASSERT_TRUE(std::filesystem::exists(talu)) << talu;
    std::string dir = (std::filesystem::temp_directory_path() / "talu-noserver-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string err = dir + "/stderr", out = dir + "/stdout";
    const std::vector<std::string> env = {
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + dir,
        "XDG_RUNTIME_DIR=" + dir,
        "PULSE_CLIENTCONFIG=/dev/null",
        "PULSE_SERVER=unix:" + dir + "/no-such-server/native",
        "QT_QPA_PLATFORM=offscreen",
        "LC_ALL=C",
    };
    // The shell only sorts the two streams into their own files.
    const auto code = PulseChild::run({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\" >\"$2\"", talu, err, out}, env, 30s);
    const std::string errText = readAll(err), outText = readAll(out);
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(code) << "the console did not end within 30 s";
    EXPECT_EQ(*code, 1);
    // The device's code is written in decimal, then in hexadecimal.
    const QRegularExpression message(R"(Can't open audio device\. - (\d+) - ([0-9a-f]+))");
    const auto match = message.match(QString::fromStdString(errText));
    ASSERT_TRUE(match.hasMatch()) << "standard error: " << errText;
    EXPECT_EQ(match.captured(1).toUInt(), match.captured(2).toUInt(nullptr, 16));
    EXPECT_EQ(outText.find("Can't open audio device."), std::string::npos) << "reported on standard output";
}

}  // namespace
}  // namespace talu::test
