#include "src/services/harden.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/webview/panic.h"
#include "platform/win32/kernel32.h"
#include "src/common/debug_log.h"
#include "src/common/host_thread.h"

namespace services {

namespace {

constexpr std::size_t harden_stack_bytes = 2 * 1024 * 1024;
constexpr std::uint64_t slow_harden_ms = 200;
constexpr char outcome_tag[] = "harden_fail";

// Paths already handed to a worker, by exact text; only grows.
struct HardenedPaths {
    std::mutex lock;
    std::set<std::string> paths;
};
HardenedPaths HARDENED_PATHS;

// The SID, looked up once; threads that arrive during the lookup wait on the lock for its result.
struct UserSid {
    std::mutex lock;
    bool looked_up = false;
    std::optional<std::string> sid;
};
UserSid USER_SID;

// Running workers, so tests can wait for them.
struct InFlight {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
InFlight s_in_flight;

// A failed lookup is remembered too, so whoami isn't run again for every file.
std::optional<std::string> user_sid() {
    std::lock_guard lk(USER_SID.lock);
    if (!USER_SID.looked_up) {
        USER_SID.sid = current_user_sid();
        USER_SID.looked_up = true;
    }
    return USER_SID.sid;
}

// Unicode White_Space at both ends. Hand-written: the standard library has no Unicode trim, and the
// set is small and fixed.
std::string_view trim_space(std::string_view s) {
    // Gives the byte length of the white-space character starting at i, or 0 when there is none.
    auto space_len_at = [&](std::size_t i) -> std::size_t {
        auto const c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        static constexpr std::string_view wide[] = {
            "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
            "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
            "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
            "\xE3\x80\x80"};
        for (auto w : wide)
            if (s.substr(i).starts_with(w)) return w.size();
        return 0;
    };
    for (std::size_t n; !s.empty() && (n = space_len_at(0)) != 0;) s.remove_prefix(n);
    // The length of the last UTF-8 character isn't known in advance, so each round tries the last
    // 1, 2 and 3 bytes and accepts a space of exactly that length. For "ab" followed by C2 A0, one
    // byte fails and two match, leaving "ab".
    for (bool trimmed = true; trimmed && !s.empty();) {
        trimmed = false;
        for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
            if (space_len_at(s.size() - len) == len) {
                s.remove_suffix(len);
                trimmed = true;
                break;
            }
    }
    return s;
}

std::u16string command_line(std::u16string const& application, std::initializer_list<std::u16string> args) {
    std::u16string line = quote_argument(application);
    for (auto const& a : args) line += u" " + quote_argument(a);
    return line;
}

// /inheritance:r drops the entries inherited from the folder, and /grant:r replaces the user's
// earlier grants with full control (F). The star tells icacls that a SID follows, not an account
// name.
std::string outcome_of_icacls(std::string const& path_text, std::string const& sid) {
    std::u16string const app = system_tool_path(u"icacls.exe");
    std::u16string const grant = u"*" + base::to_utf16(sid) + u":(F)";
    auto out = win::RunProcessCaptured(
        app, command_line(app, {base::to_utf16(path_text), u"/inheritance:r", u"/grant:r", grant}));
    if (!out) return "harden_perms 启动 icacls 失败: " + out.error().message;
    if (out->exit_code != 0)
        return "harden_perms icacls 失败: " + std::string(trim_space(base::sanitize_utf8(out->stderr_bytes)));
    return "harden_perms: 全部成功";
}

}  // namespace

void harden_once(std::filesystem::path const& path) {
    std::string text = path.string();
    {
        std::lock_guard lk(HARDENED_PATHS.lock);
        if (!HARDENED_PATHS.paths.insert(text).second) return;
    }
    {
        std::lock_guard lk(s_in_flight.lock);
        ++s_in_flight.count;
    }
    common::start_thread_or_fatal("harden", harden_stack_bytes, [p = std::filesystem::path(text)] {
        harden_perms(p);
        std::lock_guard lk(s_in_flight.lock);
        --s_in_flight.count;
        s_in_flight.changed.notify_all();
    });
}

void harden_perms(std::filesystem::path const& path) {
    std::uint64_t const start = base::now_ms();
    if (auto sid = user_sid()) {
        // Lossy on purpose: a name that is not valid text still names the file well enough for icacls.
        common::log_if_changed(outcome_tag, outcome_of_icacls(base::sanitize_utf8(path.string()), *sid));
    } else {
        common::log_if_changed(outcome_tag, "harden_perms: 解析用户 SID 失败，跳过权限收紧");
    }
    std::uint64_t const elapsed = base::now_ms() - start;
    if (elapsed > slow_harden_ms)
        common::log_host("harden_perms 耗时 " + std::to_string(elapsed) + "ms（已在线程内，主线程不再等）");
}

std::optional<std::string> current_user_sid() {
    std::u16string const app = system_tool_path(u"whoami.exe");
    auto out = win::RunProcessCaptured(app, command_line(app, {u"/user", u"/fo", u"csv", u"/nh"}));
    if (!out) return std::nullopt;
    return parse_whoami_sid(base::sanitize_utf8(out->stdout_bytes));
}

std::optional<std::string> parse_whoami_sid(std::string_view output) {
    for (std::size_t start = 0; start <= output.size();) {
        std::size_t const comma = output.find(',', start);
        std::string_view piece = output.substr(start, comma == std::string_view::npos ? output.npos : comma - start);
        piece = trim_space(piece);
        while (piece.starts_with('"')) piece.remove_prefix(1);
        while (piece.ends_with('"')) piece.remove_suffix(1);
        piece = trim_space(piece);
        if (piece.size() > 5 && piece.starts_with("S-1-5-")) return std::string(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

std::u16string system_tool_path(std::u16string_view exe) {
    // The first call returns the size needed with the terminator, the second the length without
    // it, so the resize drops the spare unit. The full path avoids a search through PATH.
    std::u16string dir(win::GetSystemDirectoryW(nullptr, 0), u'\0');
    dir.resize(win::GetSystemDirectoryW(dir.data(), static_cast<win::UINT>(dir.size())));
    return dir + u"\\" + std::u16string(exe);
}

std::u16string quote_argument(std::u16string_view arg) {
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t const c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they are plain.
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');  // they now stand before the closing quote
    out += u'"';
    return out;
}

bool wait_hardening_idle(std::uint64_t timeout_ms) {
    std::unique_lock lk(s_in_flight.lock);
    return base::clock().wait_for(lk, s_in_flight.changed, timeout_ms, [] { return s_in_flight.count == 0; });
}

void reset_hardening() {
    {
        std::lock_guard lk(HARDENED_PATHS.lock);
        HARDENED_PATHS.paths.clear();
    }
    // Taken after the first lock is released. The worker count is left alone, because running
    // workers will still lower it.
    std::lock_guard lk(USER_SID.lock);
    USER_SID.looked_up = false;
    USER_SID.sid.reset();
}

}  // namespace services
