// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/DeviceName.h"

#include <algorithm>
#include <cctype>

namespace talu::platform::audio {

bool isDefaultDevice(std::string_view name)
{
    static constexpr std::string_view kDefault = "default";
    // Lengths must match too, so "defaults" fails. Only the argument is lowered, and the cast
    // avoids passing tolower a negative char, which is undefined.
    return std::ranges::equal(name, kDefault,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace talu::platform::audio
