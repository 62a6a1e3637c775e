/*
 * Works out where the host keeps its documents, user data and logs, using environment variables,
 * the shell's known-folder call and the executable's location. The product directory hangs off
 * Documents and serves as the last choice for user data but the first candidate for logs. A lookup
 * that fails falls through to the next rule instead of reporting an error. The log directory is
 * settled once per process; the other paths are worked out again at every call, so they can follow
 * a changed environment.
 */
#include "src/common/directories.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"

namespace common {
namespace fs = std::filesystem;
namespace {

constexpr char const* product_word = "Finwhirl";

// The variable's value as UTF-16; nullopt when unset. An empty value is returned as empty.
std::optional<std::u16string> env_var(char16_t const* name) {
    // A result of 0 does not say why the call failed, so the last error decides; clearing it first
    // stops a stale code from an earlier call being taken for this one's.
    win::SetLastError(win::ERROR_SUCCESS);
    win::DWORD needed = win::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) {
        if (win::GetLastError() == win::ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::u16string();
    }
    // The size query counts the terminating null, while the second call's length leaves it out:
    // for a value of 4 units, `needed` is 5 and `len` is 4, and the resize drops the null.
    std::u16string value(needed, u'\0');
    win::DWORD len = win::GetEnvironmentVariableW(name, value.data(), needed);
    if (len == 0 || len >= needed) return std::nullopt;  // changed between the calls
    value.resize(len);
    return value;
}

// The variable as text, or nullopt when unset or not well-formed UTF-16.
std::optional<std::string> env_text(char16_t const* name) {
    auto raw = env_var(name);
    if (!raw) return std::nullopt;
    return base::to_utf8_strict(*raw);
}

std::optional<fs::path> executable_path() {
    std::u16string buffer(260, u'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        win::DWORD len = win::GetModuleFileNameW(nullptr, buffer.data(), static_cast<win::DWORD>(buffer.size()));
        if (len == 0) return std::nullopt;
        // A truncated path fills the whole buffer, so only a length below the buffer's size is a
        // complete path. Doubling from 260 reaches 33280 units on the eighth attempt, above the
        // longest path Windows supports.
        if (len < buffer.size()) {
            buffer.resize(len);
            return fs::path(base::to_utf8(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

fs::path temp_dir() {
    std::u16string buffer(261, u'\0');
    win::DWORD len = win::GetTempPathW(static_cast<win::DWORD>(buffer.size()), buffer.data());
    // When the buffer is too small the call returns the size it needs, null included, rather than
    // a length; one retry at that size follows.
    if (len >= buffer.size()) {
        buffer.resize(len);
        len = win::GetTempPathW(static_cast<win::DWORD>(buffer.size()), buffer.data());
    }
    if (len == 0 || len >= buffer.size()) return fs::path("/tmp/");
    buffer.resize(len);
    return fs::path(base::to_utf8(buffer));
}

void create_all(fs::path const& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);  // errors ignored: the caller's own file operation reports them
}

// A candidate is usable when it can be created and a probe file written in it.
bool writable_dir(fs::path const& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    fs::path probe = dir / ".log_probe";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << '1';
        // The byte may still sit in the stream's buffer, so closing before the second check brings
        // out a write that fails at the flush, as on a full disk. It also releases the file, which
        // Windows would otherwise refuse to delete.
        out.close();
        if (!out) return false;
    }
    fs::remove(probe, ec);
    return true;
}

}  // namespace

fs::path documents_dir() {
    win::LPWSTR known = nullptr;
    win::HRESULT hr = win::SHGetKnownFolderPath(win::FOLDERID_Documents, 0, nullptr, &known);
    if (hr == win::S_OK && known != nullptr) {
        // The shell allocated this string and the caller must free it, so it is copied before the
        // release.
        std::u16string text(known);
        win::CoTaskMemFree(known);
        if (!text.empty()) return fs::path(base::to_utf8(text));
    } else if (known != nullptr) {
        win::CoTaskMemFree(known);
    }
    if (auto profile = env_text(u"USERPROFILE")) return fs::path(*profile) / "Documents";
    return fs::path(".") / "Documents";
}

fs::path product_dir() { return documents_dir() / product_word; }

fs::path user_data_dir() {
    if (auto dir = env_text(u"FINWHIRL_USERDATA_DIR"); dir && !dir->empty()) {
        fs::path p(*dir);
        create_all(p);
        return p;
    }
    if (auto exe = executable_path()) {
        fs::path portable = exe->parent_path() / "userdata";
        std::error_code ec;
        // A "userdata" directory beside the executable is used only if it already exists; it is
        // not created here, so creating it by hand is what turns portable mode on.
        if (fs::is_directory(portable, ec)) return portable;  // follows links
    }
    fs::path p = product_dir() / "userdata";
    create_all(p);
    return p;
}

fs::path choose_log_dir() {
    // All three are computed first, so the user-data directory exists whichever one wins.
    fs::path const candidates[] = {product_dir(), user_data_dir(), temp_dir() / product_word};
    for (auto const& dir : candidates) {
        if (writable_dir(dir)) return dir;
    }
    // The bare temporary directory is returned without a probe, so log writes there may still
    // fail.
    std::fputs("[fin] no writable log dir, falling back to temp\n", stderr);
    return temp_dir();
}

fs::path const& log_dir() {
    // The static's initialisation runs once even when several threads arrive together; later
    // callers get the same path without new probes.
    static fs::path const dir = choose_log_dir();
    return dir;
}

}  // namespace common
