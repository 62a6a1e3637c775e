#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/base/process_signals.h"
#include "platform/webview/opener.h"

extern char** environ;

namespace webview::detail {
namespace {

// Started by full path with the address as one argument, never through a shell or the search path.
constexpr char const* xdg_open = "/usr/bin/xdg-open";

}  // namespace

base::Status start_opener(std::string const& target) {
    std::string prog = xdg_open;
    char* argv[] = {prog.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, xdg_open, nullptr, nullptr, argv, environ);
    if (rc != 0) return base::make_error(std::string("cannot start xdg-open: ") + std::strerror(rc), rc);
    // Reaped on a thread of its own, so the handler keeps running after we return.
    std::thread([pid] {
        base::prepare_thread_for_faults();
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace webview::detail
