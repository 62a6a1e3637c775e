/*
 * Splits a log file into lines and folds them into entries by matching a timestamp header, so
 * tests can count entries by their text.
 */
#include "tests/support/log_reader.h"

#include <fstream>
#include <regex>

namespace fwtest {

std::vector<std::string> read_lines(std::filesystem::path const& file) {
    // A file that cannot be opened gives no lines rather than an error.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<LogEntry> read_log(std::filesystem::path const& file) {
    static std::regex const head(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] \[([^\]]*)\] \[([^\]]*)\] (.*)$)");
    std::vector<LogEntry> entries;
    for (auto const& line : read_lines(file)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            entries.push_back(LogEntry{m[1], m[2], m[3], m[4]});
        } else if (!entries.empty()) {
            // No header matched, so the line continues the entry before it; lines ahead of the
            // first header are dropped.
            entries.back().text += "\n" + line;
        }
    }
    return entries;
}

std::size_t count_entries(std::vector<LogEntry> const& entries, std::string const& text, bool prefix) {
    std::size_t n = 0;
    for (auto const& e : entries) {
        // With prefix set, "abc" counts for "ab"; without it, only "ab" does.
        if (prefix ? e.text.rfind(text, 0) == 0 : e.text == text) ++n;
    }
    return n;
}

}  // namespace fwtest
