// SPDX-License-Identifier: Apache-2.0
#pragma once

// File names come from outside as bytes: not always UTF-8, sometimes with
// control characters. These write them where text is expected.

#include <string>
#include <string_view>

namespace talu::decoder {

bool isUtf8(std::string_view bytes);
// Valid UTF-8 as it is; every byte that is not part of a valid sequence
// becomes U+FFFD, so that any reader of JSON takes it.
std::string utf8Replaced(std::string_view bytes);
// One line of text: control characters (below 0x20, and 0x7f) written as
// \xHH, so that a name cannot start a line of its own; the rest as it is.
std::string oneLine(std::string_view bytes);

}  // namespace talu::decoder
