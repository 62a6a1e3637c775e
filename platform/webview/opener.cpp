#include "platform/webview/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/process_signals.h"

extern char** environ;

namespace webview {
namespace fs = std::filesystem;
namespace {

// Started by full path with the address as one argument, never through a shell or the search path.
constexpr char const* xdg_open = "/usr/bin/xdg-open";

std::mutex s_mutex;
std::vector<std::string> s_recorded;

bool exec_enabled() {
    char const* v = std::getenv("FINWHIRL_OPENER_EXEC");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

base::Status launch(std::string const& target) {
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

base::Status open_or_record(std::string const& kind, std::string const& target) {
    if (exec_enabled()) return launch(target);
    std::lock_guard lock(s_mutex);
    s_recorded.push_back(kind + " " + target);
    return {};
}

}  // namespace

base::Status opener_open_url(std::string const& url) {
    if (url.empty() || url.front() == '-') return base::make_error("not an address");
    return open_or_record("open", url);
}

base::Status opener_reveal(std::string const& path) {
    std::error_code ec;
    fs::path p(path);
    if (!fs::exists(p, ec)) return base::make_error("path not found: " + path, ENOENT);
    // The file manager gets the folder that holds the file.
    fs::path folder = fs::is_directory(p, ec) ? p : p.parent_path();
    if (exec_enabled()) return launch(fs::absolute(folder, ec).string());
    std::lock_guard lock(s_mutex);
    s_recorded.push_back("reveal " + path);
    return {};
}

std::vector<std::string> opener_recorded() {
    std::lock_guard lock(s_mutex);
    return s_recorded;
}

}  // namespace webview
