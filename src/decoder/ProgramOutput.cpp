// SPDX-License-Identifier: Apache-2.0
#include "decoder/ProgramOutput.h"

#include "decoder/EventPrinter.h"
#include "decoder/NameText.h"

#include <cstdio>

namespace talu::decoder {

// Errors pass through oneLine() before they reach standard error, so the only line break is the
// one in the format; printed lines go to writeAll() unescaped.
void tellError(const std::string& message)
{
    std::fprintf(stderr, "talu-decode: %s\n", oneLine(message).c_str());
}

void printLine(const std::string& line)
{
    writeAll(stdout, kStandardOutput, line + "\n");
}

}  // namespace talu::decoder
