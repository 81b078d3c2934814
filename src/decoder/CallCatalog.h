// SPDX-License-Identifier: Apache-2.0
#pragma once

// Every sequence the console sends, as steps of (frequency, blocks), built
// once from the call data's mode rows, tables and block counts.

#include "decoder/Event.h"

#include <cstdint>
#include <vector>

namespace talu::decoder {

struct CallStep {
    double frequencyHz;
    int32_t blocks;

    double seconds() const;
};

struct CallTemplate {
    EventKind kind;
    CallIdentity identity;
    std::vector<CallStep> steps;
};

// All of them; calls with the same steps in several modes are one template
// naming every such mode.
const std::vector<CallTemplate>& callCatalog();

}  // namespace talu::decoder
