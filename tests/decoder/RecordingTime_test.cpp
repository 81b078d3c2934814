// SPDX-License-Identifier: Apache-2.0
// A recording's event names its call's time even when the live line's
// anchor on the wall clock moves while the message is being kept: a script
// pairs the two by that time.

#include "decoder/Dispatch.h"
#include "decoder/LineFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

constexpr double kRate = 22050;

TEST(RecordingTimeTest, TheRecordingKeepsItsCallsTimeWhenTheAnchorMoves)
{
    const fs::path dir = fs::temp_directory_path() / ("talu-record-time-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<nlohmann::json> printed;
    decoder::Dispatch dispatch;
    dispatch.setOutput(
        true, [&](const std::string& line) { printed.push_back(nlohmann::json::parse(line)); },
        [](const std::string& error) { ADD_FAILURE() << error; });
    dispatch.setRecord({dir.string(), 0.5, 120});

    decoder::EventOrigin origin;
    origin.live = true;
    origin.line = "default";
    origin.startTime = std::chrono::system_clock::time_point(1'800'000'000s);
    auto line = dispatch.line([&](const decoder::Event& e) { printed.push_back(decoder::toJson(e, origin)); }, origin);
    const decoder::Decoder::Emit emit = line->emit();
    const decoder::SampleTap tap = line->tap();

    Signal heard = silence(1.0);
    append(heard, sine(1207, 1.5, 0.5));
    tap(kRate, heard.data(), heard.size());
    decoder::Event call;
    call.kind = decoder::EventKind::PairCall;
    call.startSeconds = 1.0;
    call.lengthMs = 1500;
    emit(call);
    // A truer anchor, 48 ms earlier (a capture buffer that came late at the
    // start), found while the message is kept.
    origin.startTime -= 48ms;
    const Signal after = silence(2.0);
    tap(kRate, after.data(), after.size());
    line->end();

    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0]["kind"], "pair-call");
    EXPECT_EQ(printed[1]["kind"], "recording");
    EXPECT_EQ(printed[1]["time"], printed[0]["time"]);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace talu::test
