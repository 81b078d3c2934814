// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace talu::platform::audio {

// The only device name a component accepts: every backend plays and
// captures on the system's default device. Any case ("Default", "DEFAULT").
bool isDefaultDevice(std::string_view name);

}  // namespace talu::platform::audio
