#pragma once
// The framework's async run-time: a small pool of worker threads for page commands that wait on
// the network (and for framework work that must not hold the event loop or the engine's thread).
//
// Thread-safe. Workers start on demand, up to async_worker_limit, and live for the process; a
// task waits in line while every worker is busy.

#include <cstddef>
#include <functional>

namespace webview {

inline constexpr std::size_t async_worker_limit = 8;

// Queues `task` for a worker. Returns false, and drops the task, when no worker exists and none
// can be started.
bool spawn_async(std::function<void()> task);

// True when no task waits or runs: every started worker is back waiting for work. For tests and
// diagnostics, which must not end the process while a worker is between two tasks.
bool async_runtime_idle();

}  // namespace webview
