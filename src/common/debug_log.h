#pragma once
// The debug log: one line per event in host_debug.log, written synchronously by any thread, with
// a single-step rotation. Logging never fails its caller.

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Appends "[time] [source] [level] text\n". Thread-safe; every failure is swallowed.
void debug_log(std::string_view source, std::string_view level, std::string_view text);
// Host line (source "HOST", level "INFO").
inline void log_host(std::string_view text) { debug_log("HOST", "INFO", text); }
// Writes `text` through debug_log only when it differs from the last text written under `tag`.
void log_if_changed(std::string_view tag, std::string_view text);
// For the fatal-error path: like debug_log, but never hangs on the log lock. When this thread
// already holds it, or it stays taken for a short while (its holder may have died), the line is
// written without it.
void debug_log_fatal(std::string_view source, std::string_view level, std::string_view text);

// Page text made safe for one debug-log line: line breaks, tabs and every other control
// character become escapes (\n, \r, \t, \xNN, \u0085, \u2028, \u2029), so a page cannot start a
// line of its own that looks like the host's. Every line that carries text a page chose (a
// command argument, a window label, a menu item id) passes it through here.
std::string escape_page_text(std::string_view text);

// The log file's full path (LOG_DIR joined with "host_debug.log"); settles LOG_DIR on first use.
std::filesystem::path log_file_path();

}  // namespace common
