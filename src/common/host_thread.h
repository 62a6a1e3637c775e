#pragma once
// Host threads the program cannot do without: one the system refuses to create is a fatal error.

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace common {

// Starts `body` on a detached host thread named `name` whose stack reserves `stack_bytes`
// (0: the system's default). When the system refuses, raises the fatal error `failure` at the
// caller's location.
void start_thread_or_fatal(std::string const& name, std::size_t stack_bytes, std::function<void()> body,
                           std::string_view failure = "failed to spawn thread",
                           std::source_location where = std::source_location::current());

}  // namespace common
