// SPDX-License-Identifier: Apache-2.0
#pragma once

// The slow lines the remote end-to-end tests run over: a one-way delay plus
// jitter, in both directions, through a DelayProxy.

#include "support/DelayProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace talu::test {

struct SlowLine {
    const char* name;
    int oneWayMs;
    int jitterMs;

    double worstOneWayMs() const { return oneWayMs + jitterMs; }
    DelayProxy::Options options() const
    {
        return {std::chrono::milliseconds(oneWayMs), std::chrono::milliseconds(jitterMs)};
    }
};

inline void PrintTo(const SlowLine& line, std::ostream* out)
{
    *out << line.name;
}

inline auto slowLines()
{
    return ::testing::Values(SlowLine{"20 ms one way, 0-10 ms jitter", 20, 10},
                             SlowLine{"50 ms one way, 0-20 ms jitter", 50, 20});
}

inline std::string slowLineName(const ::testing::TestParamInfo<SlowLine>& info)
{
    return "oneWay" + std::to_string(info.param.oneWayMs) + "ms";
}

}  // namespace talu::test
