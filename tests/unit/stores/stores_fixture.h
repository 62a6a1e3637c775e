#pragma once
// Helpers of the stores tests: scratch folders, the program's scratch home, file modes, a cap on
// file sizes, the debug-log lines a test wrote, and invoking a page command.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/webview/app.h"
#include "src/shell/debug_log.h"

namespace stores_test {

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fw-stores-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        m_path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline unsigned mode_of(std::filesystem::path const& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

inline std::size_t count_entries(std::filesystem::path const& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Caps the size of files this process may write, as a full disk would, and ignores the signal
// the kernel sends when the cap is hit, so write() fails with EFBIG instead.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
};

// The scratch home of this test program: Documents (so the product folder, the backups and the
// debug log) and the user-data folder point below it. Set up before any test runs.
std::filesystem::path const& stores_home();
inline std::filesystem::path documents() { return stores_home() / "Documents"; }
inline std::filesystem::path user_data() { return stores_home() / "userdata"; }

// The debug-log lines written after construction, without their time, source and level prefix
// when `bare` (the log is shared by the whole program, so tests look only at their own part).
class LogMark {
public:
    LogMark() : m_offset(size_now()) {}
    std::vector<std::string> lines() const {
        std::ifstream in(shell::log_file_path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Only the message part of each line: the text after "[HOST] [INFO] ".
    std::vector<std::string> host_messages() const {
        std::vector<std::string> out;
        for (auto const& l : lines()) {
            auto const at = l.find("] [HOST] [INFO] ");
            if (at != std::string::npos) out.push_back(l.substr(at + 16));
        }
        return out;
    }

private:
    static std::uintmax_t size_now() {
        std::error_code ec;
        auto const n = std::filesystem::file_size(shell::log_file_path(), ec);
        return ec ? 0 : n;
    }
    std::uintmax_t m_offset;
};

// What a command answered through its responder.
struct Answer {
    int count = 0;  // how many times the responder delivered (must be 1)
    bool ok = false;
    webview::Json value;
};

inline Answer invoke(void (*cmd)(webview::CommandCall&), webview::Json args = webview::Json::object()) {
    Answer a;
    webview::CommandCall call;
    call.args = std::move(args);
    call.responder = webview::Responder([&a](bool ok, webview::Json value) {
        ++a.count;
        a.ok = ok;
        a.value = std::move(value);
    });
    cmd(call);
    return a;
}

}  // namespace stores_test
