#pragma once

// The pages that only the start of the program needed. Loading Qt and its
// libraries (every symbol bound at load, fonts and plugins looked up) leaves
// tens of megabytes of their code and read-only data resident that the
// running console never touches again.

#include <cstddef>

namespace talu::platform::ui {

struct TrimResult {
    size_t mappings = 0;  // file mappings handed back
    size_t bytes = 0;     // their resident bytes before
};

// Hands back, from this process's resident set, the pages of read-only and
// executable file mappings that hold no private copy (smaps "Anonymous: 0"),
// and returns the free memory at the top of the heap to the system. Pages
// used again come back from the page cache (a minor fault, no disk access
// while the system keeps them cached). Mappings with private copies
// (relocated data) are left alone, so nothing the program wrote is lost.
// Any thread; meant for once, after start-up.
TrimResult trimStartupPages();

}  // namespace talu::platform::ui
