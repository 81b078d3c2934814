#include "console/CallTables.h"

namespace talu::console {

int32_t CallMode = 0;

}  // namespace talu::console
