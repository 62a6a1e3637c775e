#include "src/common/debug_log.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/file_lock.h"
#include "platform/win32/kernel32.h"
#include "src/common/directories.h"

namespace common {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t rotate_at_bytes = 1'000'000;
// How long a fatal-error line waits for the log lock before it writes without it.
constexpr std::uint64_t fatal_lock_wait_ms = 250;
// How long a line waits for another process's hold on the log: a process stopped while holding it
// must not freeze this one's logging.
constexpr std::uint64_t other_process_wait_ms = 2000;

std::mutex s_log_lock;
std::atomic<win::DWORD> s_log_owner{0};  // thread holding s_log_lock, 0 when free

std::mutex s_change_lock;
std::map<std::string, std::string, std::less<>> s_change_log;

std::string timestamp() {
    win::SYSTEMTIME t;
    win::GetLocalTime(&t);
    char buf[80];  // room for any WORD values, so the format cannot truncate
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.wYear}, unsigned{t.wMonth},
                  unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                  unsigned{t.wMilliseconds});
    return buf;
}

// Rotation check and append of one line; the caller holds the log lock (or has given up on it).
// Every failure loses at most this line. OpenWait::Never also refuses a log path that would block
// the open itself (a pipe nobody reads), for the fatal-error path.
void write_line(std::string_view source, std::string_view level, std::string_view text,
                base::OpenWait blocking = base::OpenWait::Allowed) {
    fs::path const path = log_file_path();
    // Another process of ours may log to the same file. The size check, the rotation and the
    // append happen under one lock between processes, so two never both rotate: the second would
    // replace the full copy with the few lines written since. Without the lock (not had in time)
    // the line is written all the same.
    fs::path lock_path = path;
    lock_path += ".lock";
    auto const hold = base::FileLock::try_for(
        lock_path, blocking == base::OpenWait::Never ? fatal_lock_wait_ms : other_process_wait_ms);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!ec && size >= rotate_at_bytes) {
        fs::path rotated = path;
        rotated += ".1";
        fs::rename(path, rotated, ec);  // replaces an older copy in one step: there is always one
    }
    std::string line;
    line.reserve(text.size() + 48);
    line += '[';
    line += timestamp();
    line += "] [";
    line += source;
    line += "] [";
    line += level;
    line += "] ";
    line += text;
    line += '\n';
    // One append per line, so a second process appending to the same file never splits a line.
    (void)base::append_to_file(path, line, blocking);
}

class LogLockHold {
public:
    LogLockHold() : m_lock(s_log_lock) { s_log_owner.store(win::GetCurrentThreadId()); }
    ~LogLockHold() { s_log_owner.store(0); }

private:
    std::lock_guard<std::mutex> m_lock;
};

void append_escape(std::string& out, char const* form, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
}

}  // namespace

std::string escape_page_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) append_escape(out, "\\x%02X", c);
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 controls (NEL among them).
            append_escape(out, "\\u%04X", static_cast<unsigned char>(text[++i]));
        }
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // Line and paragraph separators, which some viewers break lines at.
            append_escape(out, "\\u%04X", 0x2000u + static_cast<unsigned char>(text[i + 2]) - 0x80u);
            i += 2;
        }
        else out += static_cast<char>(c);
    }
    return out;
}

fs::path log_file_path() { return log_dir() / "host_debug.log"; }

void debug_log(std::string_view source, std::string_view level, std::string_view text) {
    LogLockHold hold;
    write_line(source, level, text);
}

void debug_log_fatal(std::string_view source, std::string_view level, std::string_view text) {
    win::DWORD const me = win::GetCurrentThreadId();
    if (s_log_owner.load() == me) {
        // Raised while this thread was writing a line: taking the lock again would never return.
        write_line(source, level, text, base::OpenWait::Never);
        return;
    }
    std::uint64_t const deadline = base::now_ms() + fatal_lock_wait_ms;
    while (!s_log_lock.try_lock()) {
        if (base::now_ms() >= deadline) {
            write_line(source, level, text, base::OpenWait::Never);
            return;
        }
        base::sleep_ms(5);
    }
    s_log_owner.store(me);
    write_line(source, level, text, base::OpenWait::Never);
    s_log_owner.store(0);
    s_log_lock.unlock();
}

void log_if_changed(std::string_view tag, std::string_view text) {
    {
        std::lock_guard lock(s_change_lock);
        auto it = s_change_log.find(tag);
        if (it != s_change_log.end()) {
            if (it->second == text) return;
            it->second = std::string(text);
        } else {
            s_change_log.emplace(std::string(tag), std::string(text));
        }
    }
    debug_log("HOST", "INFO", text);
}

}  // namespace common
