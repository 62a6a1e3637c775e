/*
 * Starts a thread and turns a refusal into a fatal error, passing `where` on so the report names
 * the caller.
 */
#include "src/common/host_thread.h"

#include "platform/base/thread.h"
#include "src/common/fatal_error.h"

namespace common {

void start_thread_or_fatal(std::string const& name, std::size_t stack_bytes, std::function<void()> body,
                           std::string_view failure, std::source_location where) {
    if (!base::start_thread(name, stack_bytes, std::move(body))) fatal(failure, where);
}

}  // namespace common
