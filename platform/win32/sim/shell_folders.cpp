// shell32 on Linux: the Documents known folder answers the XDG documents directory.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/win32/shell32.h"
#include "platform/win32/sim/system_knobs.h"

namespace win {
namespace sim {
namespace {
// Answers the Documents known folder from the XDG settings, and lets tests make that answer fail
// or come back empty. SHGetKnownFolderPath reads the mode under the mutex, asks documents_path for
// the directory in the normal case, and returns a malloc'd UTF-16 copy that the caller frees with
// CoTaskMemFree.
std::mutex s_knob_mutex;
KnownFolderMode s_documents_mode = KnownFolderMode::Normal;
}  // namespace

void set_documents_folder_mode(KnownFolderMode mode) {
    std::lock_guard lock(s_knob_mutex);
    s_documents_mode = mode;
}

KnownFolderMode documents_folder_mode() {
    std::lock_guard lock(s_knob_mutex);
    return s_documents_mode;
}
}  // namespace sim

namespace {

std::optional<std::string> env(char const* name) {
    char const* v = std::getenv(name);
    // Set but empty counts as unset, so callers move on to their next choice.
    if (v == nullptr || *v == 0) return std::nullopt;
    return std::string(v);
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs, the file xdg-user-dirs-update writes: lines of
// the form XDG_DOCUMENTS_DIR="$HOME/Documents", where the value is either absolute or starts with
// $HOME. Hand-written because no library in the build reads this small format.
std::optional<std::string> user_dirs_documents(std::string const& home) {
    std::string config = env("XDG_CONFIG_HOME").value_or(home + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        // Only spaces and tabs may come before the key, so a line commented out with "#" does not
        // match.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // The length test covers an empty value and also a lone quote, which would pass as both
        // the first and the last character.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Cuts the 5 characters of "$HOME": with home "/home/u", "$HOME/Docs" becomes
        // "/home/u/Docs".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        // A relative path is passed over and the search goes on, so the first usable line wins.
        if (value.empty() || value.front() != '/') continue;
        return value;
    }
    return std::nullopt;
}

// The environment variable comes first, then the user-dirs file, then "Documents" under the home
// directory. Whether the directory exists is not checked. Without HOME only the first source can
// answer.
std::optional<std::string> documents_path() {
    if (auto dir = env("XDG_DOCUMENTS_DIR")) return dir;
    auto home = env("HOME");
    if (!home) return std::nullopt;
    if (auto dir = user_dirs_documents(*home)) return dir;
    return *home + "/Documents";
}

}  // namespace

HRESULT SHGetKnownFolderPath(KNOWNFOLDERID const& folder, DWORD, HANDLE, LPWSTR* path) {
    *path = nullptr;
    if (folder.id != FOLDERID_Documents.id) return E_INVALIDARG;
    std::u16string text;
    switch (sim::documents_folder_mode()) {
    case sim::KnownFolderMode::Fail: return E_FAIL;
    // Leaves the text empty, so the call succeeds with a string that holds just the terminator.
    case sim::KnownFolderMode::Empty: break;
    case sim::KnownFolderMode::Normal: {
        auto dir = documents_path();
        if (!dir) return E_FAIL;
        text = base::to_utf16(*dir);
        break;
    }
    }
    // One extra unit for the terminator: a path of 9 characters takes 10 * 2 = 20 bytes. malloc is
    // required here because CoTaskMemFree calls free.
    auto* out = static_cast<LPWSTR>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) return E_FAIL;
    std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
    out[text.size()] = 0;
    *path = out;
    return S_OK;
}

void CoTaskMemFree(void* mem) { std::free(mem); }

}  // namespace win
