#include "platform/webview/posix/cdp_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace webview::cdp {
namespace {

std::string env_or_empty(char const* name) {
    char const* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool is_executable(std::string const& path) { return ::access(path.c_str(), X_OK) == 0; }

// Browsers still running; killed by the exit handler when the process ends without stop().
std::mutex s_live_mutex;
std::set<pid_t> s_live;

void kill_live_browsers() {
    std::lock_guard lk(s_live_mutex);
    for (pid_t pid : s_live) ::kill(pid, SIGKILL);
}

void register_live(pid_t pid) {
    static bool const registered = [] { return std::atexit(kill_live_browsers) == 0; }();
    (void)registered;
    std::lock_guard lk(s_live_mutex);
    s_live.insert(pid);
}

void unregister_live(pid_t pid) {
    std::lock_guard lk(s_live_mutex);
    s_live.erase(pid);
}

base::Error errno_error(char const* step) {
    int e = errno;
    return base::make_error(std::string(step) + ": " + std::strerror(e), e);
}

// Moves `fd` above the range 0..4, so the dup2 calls in the child cannot overwrite it.
int lift_fd(int fd) {
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return lifted;
}

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The argument vector execv takes, pointing into `command` (built before fork: the child may
// only make async-signal-safe calls).
std::vector<char*> argv_of(BrowserCommand const& command) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (auto const& s : command.args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

LaunchInputs launch_inputs_from_env() {
    LaunchInputs in;
    in.browser = env_or_empty("FINWHIRL_BROWSER");
    in.search_path = env_or_empty("PATH");
    in.has_display = !env_or_empty("DISPLAY").empty();
    in.root = ::geteuid() == 0;
    in.extra_args = env_or_empty("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    return in;
}

std::vector<std::string> split_blanks(std::string const& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

base::Result<BrowserCommand> browser_command(LaunchInputs const& in) {
    std::string name = in.browser.empty() ? std::string("chromium") : in.browser;
    BrowserCommand cmd;
    if (name.find('/') != std::string::npos) {
        if (!is_executable(name)) return base::make_error("browser not found: " + name);
        cmd.program = name;
    } else {
        std::size_t start = 0;
        while (start <= in.search_path.size() && cmd.program.empty()) {
            std::size_t end = in.search_path.find(':', start);
            if (end == std::string::npos) end = in.search_path.size();
            std::string dir = in.search_path.substr(start, end - start);
            // An empty PATH entry would mean the working directory; a browser is never taken from there.
            if (!dir.empty() && dir.front() == '/' && is_executable(dir + "/" + name)) cmd.program = dir + "/" + name;
            start = end + 1;
        }
        if (cmd.program.empty()) return base::make_error("browser not found on PATH: " + name);
    }

    auto& a = cmd.args;
    a.push_back("--remote-debugging-pipe");
    if (!in.has_display) {
        a.push_back("--headless=new");
    } else {
        // With a display the browser would open a window of its own; every window is made by us,
        // and none of them carries the browser's prompts (the test-type switch keeps the warning
        // bar about a sandbox-less run off the pages).
        for (char const* flag : {"--no-startup-window", "--no-default-browser-check", "--hide-crash-restore-bubble",
                                 "--test-type"})
            a.push_back(flag);
    }
    a.push_back("--user-data-dir=" + in.data_dir);
    for (char const* flag : {"--no-first-run", "--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--disable-quic", "--disable-gpu", "--enable-unsafe-swiftshader"})
        a.push_back(flag);
    // The browser's own sandbox refuses to start for root; ordinary users keep it.
    if (in.root) a.push_back("--no-sandbox");
    for (auto& s : split_blanks(in.window_args)) a.push_back(std::move(s));
    for (auto& s : split_blanks(in.extra_args)) a.push_back(std::move(s));
    return cmd;
}

BrowserCommand app_window_command(BrowserCommand const& browser, LaunchInputs const& in, std::string const& url) {
    BrowserCommand cmd;
    cmd.program = browser.program;
    cmd.args.push_back("--user-data-dir=" + in.data_dir);
    // The running browser shows the warning bar about a sandbox-less run for every command line
    // handed to it that asks for one, unless it is told it is tested.
    if (in.root) {
        cmd.args.push_back("--no-sandbox");
        cmd.args.push_back("--test-type");
    }
    cmd.args.push_back("--app=" + url);
    return cmd;
}

base::Status run_to_end(BrowserCommand const& command, std::uint64_t timeout_ms) {
    std::vector<char*> argv = argv_of(command);
    int nullfd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (nullfd >= 0) {
            ::dup2(nullfd, 0);
            ::dup2(nullfd, 1);
            ::dup2(nullfd, 2);
        }
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execv(command.program.c_str(), argv.data());
        ::_exit(127);
    }
    int fork_errno = errno;
    if (nullfd >= 0) ::close(nullfd);
    if (pid < 0) {
        errno = fork_errno;
        return errno_error("browser start");
    }
    std::uint64_t waited = 0;
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 || waited >= timeout_ms) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return base::make_error("the browser's window request did not end in time");
        }
        ::usleep(10'000);
        waited += 10;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return base::make_error("the browser's window request failed (" + status_text(status) + ")");
    return {};
}

base::Status quiet_profile(std::string const& data_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path const dir = fs::path(data_dir) / "Default";
    fs::create_directories(dir, ec);
    if (ec) return base::make_error("browser profile " + dir.string() + ": " + ec.message(), ec.value());
    fs::path const file = dir / "Preferences";
    nlohmann::json prefs = nlohmann::json::object();
    if (std::ifstream in(file); in) {
        prefs = nlohmann::json::parse(in, nullptr, false);
        if (!prefs.is_object()) prefs = nlohmann::json::object();
    }
    prefs["translate"]["enabled"] = false;
    prefs["profile"]["exit_type"] = "Normal";
    prefs["profile"]["exited_cleanly"] = true;
    prefs["browser"]["has_seen_welcome_page"] = true;
    prefs["browser"]["check_default_browser"] = false;
    std::ofstream out(file, std::ios::trunc);
    out << prefs.dump();
    if (!out) return base::make_error("browser profile " + file.string() + ": cannot write");
    return {};
}

base::Result<BrowserProcess> spawn_browser(BrowserCommand const& command, std::string const& stderr_path) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return errno_error("browser pipe");
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        auto err = errno_error("browser pipe");
        ::close(to_child[0]);
        ::close(to_child[1]);
        return err;
    }
    int child_read = lift_fd(to_child[0]);
    int child_write = lift_fd(from_child[1]);
    int errfd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nullfd = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::vector<char*> argv = argv_of(command);
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was armed
        ::setpgid(0, 0);
        if (nullfd >= 0) {
            ::dup2(nullfd, 0);
            ::dup2(nullfd, 1);
        }
        ::dup2(errfd >= 0 ? errfd : nullfd, 2);
        ::dup2(child_read, 3);
        ::dup2(child_write, 4);
        ::syscall(SYS_close_range, 5u, ~0u, 0u);
        ::execv(command.program.c_str(), argv.data());
        ::_exit(127);
    }
    int fork_errno = errno;
    ::close(child_read);
    ::close(child_write);
    if (errfd >= 0) ::close(errfd);
    if (nullfd >= 0) ::close(nullfd);
    if (pid < 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        errno = fork_errno;
        return errno_error("browser start");
    }
    register_live(pid);
    BrowserProcess p;
    p.pid = pid;
    p.to_browser = to_child[1];
    p.from_browser = from_child[0];
    return p;
}

std::string end_browser(pid_t pid) {
    // The whole group goes, helpers included: they would hold the profile. The group is killed
    // before the browser is reaped, so its id cannot have passed to another process yet.
    ::kill(-pid, SIGKILL);
    int status = 0;
    pid_t r = ::waitpid(pid, &status, 0);
    unregister_live(pid);
    if (r != pid) return "not reaped";
    return status_text(status);
}

}  // namespace webview::cdp
