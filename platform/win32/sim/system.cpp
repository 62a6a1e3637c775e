// kernel32 on Linux: time through the process clock, the real environment and executable path,
// thread-local last errors, threads through base::start_thread, and the fast-fail exit.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/waitable_timers.h"

namespace win {
namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;

// 1601-01-01 (FILETIME's epoch) to 1970-01-01, in 100 ns units.
constexpr std::uint64_t filetime_unix_offset = 116'444'736'000'000'000ULL;

// Copies `text` into a caller's buffer the way the Win32 path and variable calls do: the length
// without the terminator when it fits, else the size needed (terminator included) and nothing copied.
DWORD copy_out(std::u16string const& text, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(text.size() + 1);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Linux environment values are bytes. Valid UTF-8 becomes UTF-16; each byte of an ill-formed
// sequence becomes a lone low surrogate (0xDC00 + byte), so the value stays ill-formed UTF-16
// and callers' "valid text" checks see what a Windows caller would see for a broken variable.
std::u16string bytes_to_utf16(std::string_view bytes) {
    if (auto strict = base::to_utf16_strict(bytes)) return *strict;
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        if (len != 0 && i + len <= bytes.size()) {
            if (auto part = base::to_utf16_strict(bytes.substr(i, len))) {
                out += *part;
                i += len;
                continue;
            }
        }
        out += static_cast<char16_t>(0xDC00 + b0);
        ++i;
    }
    return out;
}

// Thread handles handed out by CreateThread; CloseHandle accepts only these.
std::mutex s_handles_mutex;
std::set<HANDLE> s_thread_handles;

}  // namespace

ULONGLONG GetTickCount64() { return base::now_ms(); }

void Sleep(DWORD ms) { base::sleep_ms(ms); }

void GetLocalTime(SYSTEMTIME* st) {
    std::int64_t ns = base::clock().unix_ns();
    std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>((ns / 1'000'000) % 1000);
}

void GetSystemTimePreciseAsFileTime(FILETIME* ft) {
    std::uint64_t ticks = static_cast<std::uint64_t>(base::clock().unix_ns() / 100) + filetime_unix_offset;
    ft->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }

std::string system_message(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_ENVVAR_NOT_FOUND: return "The system could not find the environment option that was entered.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    default: break;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "Unknown error (0x%X)", static_cast<unsigned>(code));
    return buf;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    auto key = base::to_utf8_strict(name ? std::u16string_view(name) : std::u16string_view());
    char const* raw = key && !key->empty() ? std::getenv(key->c_str()) : nullptr;
    if (raw == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    auto value = bytes_to_utf16(raw);
    if (value.empty()) {
        // Windows answers 0 for an empty value too; the last error tells the two apart.
        if (buffer != nullptr && size > 0) buffer[0] = 0;
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    return copy_out(value, buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    auto key = base::to_utf8_strict(name ? std::u16string_view(name) : std::u16string_view());
    std::optional<std::string> text;
    if (value != nullptr) text = base::to_utf8_strict(value);
    // Linux keeps the names and values as bytes: only well-formed text is handed on.
    if (!key || key->empty() || key->find('=') != std::string::npos || (value != nullptr && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int const rc = text ? ::setenv(key->c_str(), text->c_str(), 1) : ::unsetenv(key->c_str());
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HINSTANCE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    auto text = bytes_to_utf16(exe.native());
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // GetModuleFileNameW truncates to the buffer, terminates it and returns the buffer's size.
    if (text.size() + 1 > size) {
        std::memcpy(buffer, text.data(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return copy_out(text, buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    std::string dir = "/tmp/";
    if (char const* t = std::getenv("TMPDIR"); t != nullptr && *t != 0) {
        dir = t;
        if (dir.back() != '/') dir += '/';
    }
    return copy_out(bytes_to_utf16(dir), buffer, size);
}

HANDLE CreateThread(void*, std::size_t stack_size, THREAD_START_ROUTINE start, void* param, DWORD,
                    DWORD* thread_id) {
    // The new thread reports its id before it runs the body, so the caller gets it on return.
    auto id = std::make_shared<std::promise<DWORD>>();
    auto id_ready = id->get_future();
    bool started = base::start_thread("win32-thread", stack_size, [start, param, id] {
        id->set_value(GetCurrentThreadId());
        start(param);
    });
    if (!started) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid = id_ready.get();
    if (thread_id != nullptr) *thread_id = tid;
    auto* handle = new DWORD(tid);
    std::lock_guard lock(s_handles_mutex);
    s_thread_handles.insert(handle);
    return handle;
}

BOOL CloseHandle(HANDLE h) {
    if (sim::detail::close_waitable_timer(h)) return TRUE;
    std::lock_guard lock(s_handles_mutex);
    if (s_thread_handles.erase(h) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<DWORD*>(h);
    return TRUE;
}

// The process ends at once with exit status 134, with no atexit handlers, static destructors or
// stream flushes, and no other thread running on. 134 is what a shell reports for an abort, so
// scripts read it as a crash, but no SIGABRT is raised: a fatal-signal handler would otherwise
// run a second time.
void RaiseFailFastException(UINT) { ::_exit(134); }

}  // namespace win
