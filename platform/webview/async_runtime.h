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

}  // namespace webview
