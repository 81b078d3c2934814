// SPDX-License-Identifier: Apache-2.0
#pragma once

// What talu-decode writes besides its events: an error line on standard
// error, and its own checked lines on standard output.

#include <string>

namespace talu::decoder {

inline constexpr const char* kStandardOutput = "standard output";

// "talu-decode: MESSAGE" on standard error, on one line whatever the
// message holds (a file name with a line break, say).
void tellError(const std::string& message);
// One line on standard output; throws OutputError when it was not written.
void printLine(const std::string& line);

}  // namespace talu::decoder
