// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>

namespace talu::test {

// What the waiting thread does between two looks at the condition.
enum class WhileWaiting {
    Sleep,          // nothing: another thread makes the condition true
    ProcessEvents,  // runs the calling thread's Qt events (the UI thread's queued calls)
};

// Looks at `condition` about every millisecond until it holds or `timeout`
// has passed; returns whether it held. The condition is looked at once more
// after the deadline, so a slow machine fails only when it really never held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                WhileWaiting whileWaiting = WhileWaiting::Sleep);

}  // namespace talu::test
