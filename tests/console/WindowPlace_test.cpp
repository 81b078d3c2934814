// SPDX-License-Identifier: Apache-2.0
#include "console/WindowPlace.h"

#include <gtest/gtest.h>

using talu::console::placeWithin;

namespace talu::test {
namespace {

// Checks against a table of screens that a window wanted at (535, 202) stays there when its frame
// fits and otherwise moves back just far enough.
struct PlaceCase {
    const char* what;
    QRect available;
    QSize frame;
    QPoint expected;
};

// The window's own frame with the allowance: 631 x 577.
const QSize kFrame(631, 577);

TEST(WindowPlace, KeptWhereItFitsMovedInsideOtherwise)
{
    // The far edge sets the limit: 1024 - 631 = 393 and 768 - 577 = 191. Where the frame is larger
    // than the room, as 577 in 512, the near edge wins: y is 0, not -65.
    const PlaceCase cases[] = {
        {"room to spare", QRect(0, 0, 1920, 1080), kFrame, {535, 202}},
        {"exactly room", QRect(0, 0, 535 + 631, 202 + 577), kFrame, {535, 202}},
        {"one pixel short on the right and at the bottom", QRect(0, 0, 535 + 630, 202 + 576), kFrame, {534, 201}},
        {"1024 x 768", QRect(0, 0, 1024, 768), kFrame, {393, 191}},
        {"a panel across the top", QRect(0, 250, 1920, 830), kFrame, {535, 250}},
        {"a panel down the left", QRect(600, 0, 1320, 1080), kFrame, {600, 202}},
        {"a screen right of another", QRect(1920, 0, 1024, 768), kFrame, {1920, 191}},
        {"scale 2 on 1280 x 1024: too low for the window", QRect(0, 0, 640, 512), kFrame, {9, 0}},
        {"narrower and lower than the window", QRect(10, 20, 600, 400), kFrame, {10, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(placeWithin({535, 202}, c.frame, c.available), c.expected) << c.what;
}

}  // namespace
}  // namespace talu::test
