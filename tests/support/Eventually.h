// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>

namespace talu::test {

// What the waiting thread does between two looks at the condition.
enum class WhileWaiting {
    Sleep,          // nothing: another thread makes the condition true
    ProcessEvents,  // runs the calling thread's Qt events (the UI thread's queued calls) before each look
};

// Looks at `condition` until it holds or `timeout` has passed, pausing
// `every` between looks; returns whether it held. The condition is looked at
// once more after the deadline, so a slow machine fails only when it really
// never held. A condition that itself blocks for a while (a wait on a
// recorder, a child process) passes `every` = 0.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                WhileWaiting whileWaiting = WhileWaiting::Sleep,
                std::chrono::microseconds every = std::chrono::milliseconds(1));

}  // namespace talu::test
