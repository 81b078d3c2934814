// SPDX-License-Identifier: Apache-2.0
#pragma once

// What an input hands on besides the decoder: every sample, at the input's
// rate, just before the decoder hears it (a recording of the line, say).

#include <cstddef>
#include <functional>

namespace talu::decoder {

using SampleTap = std::function<void(double rate, const float* samples, std::size_t count)>;

}  // namespace talu::decoder
