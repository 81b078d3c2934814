// SPDX-License-Identifier: Apache-2.0
// The live line's anchor on the wall clock: a card whose clock runs fast or
// slow, buffers that arrive late by a varying amount, now and then a long
// stall, for an hour of the line; the wall-clock time given to each sample
// must stay within a few ms of when it was really captured.

#include "decoder/LineClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

using talu::decoder::LineClock;

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Time = LineClock::Time;

Time at(double seconds)
{
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds)));
}

double seconds(Time t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

struct ClockRun {
    const char* name;
    double ppm;         // how fast the card's clock runs against the wall clock
    double maxLagMs;    // buffers arrive late by up to this much
    double stallEvery;  // s of the line between stalls of 250 ms (0: none), the buffers behind it queued
};

TEST(LineClockTest, KeepsLineTimesOnTheWallClockForAnHour)
{
    const ClockRun runs[] = {
        {"card 78 ppm fast, loaded", 78, 40, 0},
        {"card 78 ppm slow, loaded", -78, 40, 0},
        {"card 150 ppm fast, stalls", 150, 10, 45},
        {"card on time, quiet", 0, 2, 0},
    };
    constexpr double kStart = 1.8e9, kBuffer = 0.048;
    for (const ClockRun& run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> lag(0.5e-3, run.maxLagMs * 1e-3);
        LineClock clock;
        double worstMs = 0, lineSeconds = 0, lastArrival = 0;
        int moves = 0;
        for (int n = 1; lineSeconds < 3600; ++n) {
            lineSeconds = n * kBuffer;
            // When the buffer's last sample was captured, by the wall clock.
            const double captured = kStart + lineSeconds / (1 + run.ppm * 1e-6);
            double arrival = captured + lag(rng);
            if (run.stallEvery > 0 && std::fmod(lineSeconds, run.stallEvery) < kBuffer) arrival += 0.25;
            // Handed over in order: none before the one ahead of it.
            arrival = std::max(arrival, lastArrival);
            lastArrival = arrival;
            if (clock.arrived(lineSeconds, at(arrival))) ++moves;
            // Past the first window, an event at this sample is timed right.
            if (lineSeconds > 2 * std::chrono::duration<double>(LineClock::kWindow).count())
                worstMs = std::max(worstMs, 1000 * std::abs(seconds(clock.origin()) + lineSeconds - captured));
        }
        EXPECT_LT(worstMs, 5.0) << "the line's times left the wall clock";
        // An hour at 78 ppm is 281 ms of drift: followed in steps, not left to grow.
        if (std::abs(run.ppm) > 0) {
            EXPECT_GT(moves, 100);
        }
    }
}

// The first arrival anchors at once; a wall clock set back is followed.
TEST(LineClockTest, AnchorsAtTheFirstBufferAndFollowsAClockSetBack)
{
    LineClock clock;
    const auto first = clock.arrived(0.048, at(100.048));
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(seconds(*first), 100.0, 1e-6);
    EXPECT_FALSE(clock.arrived(0.096, at(100.097)).has_value()) << "1 ms late is no move";
    const auto back = clock.arrived(0.144, at(90.144));
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(seconds(*back), 90.0, 1e-6);
}

}  // namespace
}  // namespace talu::test
