#pragma once
// The debug log as the desktop-layer tests read it. The log directory is settled once per
// process, so one temporary home serves the whole test program; a test takes a mark before it
// acts and reads the entries written since.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "src/common/debug_log.h"
#include "support/log_reader.h"
#include "support/temp_home.h"

namespace desktest {

// Kept to the end of the program: the log directory inside it must outlive every test.
inline fwtest::TempHome& home() {
    static fwtest::TempHome h;
    return h;
}

// Made during static initialisation, before any test runs or logs, so the log directory is
// settled inside it whatever a test does first.
inline fwtest::TempHome& test_home_at_start = home();

inline std::size_t log_mark() {
    home();
    return fwtest::read_log(common::log_file_path()).size();
}

inline std::vector<fwtest::LogEntry> log_entries_since(std::size_t mark) {
    auto entries = fwtest::read_log(common::log_file_path());
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(mark, entries.size())));
    return entries;
}

// The time of day of an entry's timestamp ("YYYY-MM-DD HH:MM:SS.mmm") in milliseconds.
inline std::uint64_t entry_ms(fwtest::LogEntry const& e) {
    auto num = [&](std::size_t at, std::size_t len) { return std::stoull(e.timestamp.substr(at, len)); };
    return ((num(11, 2) * 60 + num(14, 2)) * 60 + num(17, 2)) * 1000 + num(20, 3);
}

// Texts of the entries written since `mark`.
inline std::vector<std::string> log_since(std::size_t mark) {
    auto entries = fwtest::read_log(common::log_file_path());
    std::vector<std::string> out;
    for (std::size_t i = mark; i < entries.size(); ++i) out.push_back(entries[i].text);
    return out;
}

inline std::size_t count_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](std::string const& l) { return l.rfind(prefix, 0) == 0; }));
}

// The first line starting with `prefix`, or "" when there is none.
inline std::string first_with_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    for (auto const& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

// How many show-desktop runs ended among `lines`: each run's last line is one of these.
inline std::size_t show_desktop_runs_ended(std::vector<std::string> const& lines) {
    return count_prefix(lines, "show_desktop[idle]: 桌面上已无外来窗口") +
           count_prefix(lines, "show_desktop[idle]: Win+D 生效") +
           count_prefix(lines, "show_desktop[idle]: 兜底后仍剩");
}

inline bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

}  // namespace desktest
