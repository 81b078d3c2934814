// SPDX-License-Identifier: Apache-2.0
#include "console/CallTables.h"

namespace talu::console {

int32_t CallMode = 0;

}  // namespace talu::console
