#pragma once
// Helpers of the stores tests: scratch folders, the program's scratch home, the debug-log lines a
// test wrote, and invoking a page command. (File modes and a cap on file sizes, which only POSIX
// gives, are in posix_files.h.)

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/webview/app.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "support/log_reader.h"
#include "support/temp_home.h"
#include "support/test_os.h"

namespace stores_test {

class ScratchDir {
public:
    ScratchDir() : m_path(fwtest::make_temp_dir("fw-stores-")) {}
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

inline std::size_t count_entries(std::filesystem::path const& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// The one temporary home of this test program (support/temp_home.h): Documents, and with it the
// product folder, the backups and the debug log, and the user-data folder lie below it. Made before
// any test runs, because the log folder is settled once per process, and removed at exit.
inline fwtest::TempHome& stores_home() {
    static fwtest::TempHome home;
    return home;
}
// Windows' Documents is the system's known folder, which no variable moves (under Wine: the
// prefix's, in the run's own home).
#ifdef _WIN32
inline std::filesystem::path documents() { return common::documents_dir(); }
#else
inline std::filesystem::path documents() { return stores_home().documents(); }
#endif
inline std::filesystem::path user_data() { return stores_home().userdata(); }

// The host debug-log entries (source "HOST", level "INFO") written after construction; the log is
// shared by the whole program, so a test looks only at its own part.
class LogMark {
public:
    LogMark() : m_seen(fwtest::read_log(common::log_file_path()).size()) {}
    std::vector<std::string> host_messages() const {
        auto const entries = fwtest::read_log(common::log_file_path());
        std::vector<std::string> out;
        for (std::size_t i = m_seen; i < entries.size(); ++i)
            if (entries[i].source == "HOST" && entries[i].level == "INFO") out.push_back(entries[i].text);
        return out;
    }

private:
    std::size_t m_seen;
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
