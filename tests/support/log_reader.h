#pragma once
// Reading the debug log in tests: its physical lines, and its entries (a line that starts with a
// timestamp, together with the lines that continue it, as a fatal-error entry does).

#include <filesystem>
#include <string>
#include <vector>

namespace fwtest {

struct LogEntry {
    std::string timestamp;
    std::string source;
    std::string level;
    std::string text;  // continuation lines joined with "\n"
};

std::vector<std::string> read_lines(std::filesystem::path const& file);
std::vector<LogEntry> read_log(std::filesystem::path const& file);
// The entries whose text equals `text`, or (prefix) starts with it.
std::size_t count_entries(std::vector<LogEntry> const& entries, std::string const& text, bool prefix = false);

}  // namespace fwtest
