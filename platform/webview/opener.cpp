#include "platform/webview/opener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace webview {
namespace fs = std::filesystem;
namespace {

std::mutex s_mutex;
std::vector<std::string> s_recorded;

bool exec_enabled() {
    char const* v = std::getenv("FINWHIRL_OPENER_EXEC");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

base::Status open_or_record(std::string const& kind, std::string const& target) {
    if (exec_enabled()) return detail::start_opener(target);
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
    if (exec_enabled()) return detail::start_opener(fs::absolute(folder, ec).string());
    std::lock_guard lock(s_mutex);
    s_recorded.push_back("reveal " + path);
    return {};
}

std::vector<std::string> opener_recorded() {
    std::lock_guard lock(s_mutex);
    return s_recorded;
}

}  // namespace webview
