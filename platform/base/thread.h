#pragma once
// Detached host threads. Each one is registered with the process clock for its lifetime.

#include <cstddef>
#include <functional>
#include <string>

namespace base {

// Starts `body` on a new detached thread whose stack reserves `stack_bytes` (0: the system's
// default). Returns false when the system refuses to create the thread.
bool start_thread(std::string const& name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace base
