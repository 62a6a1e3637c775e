#pragma once
// The simulated system tools behind win::RunProcessCaptured. Only icacls.exe and whoami.exe of the
// system directory exist; they run in-process as stand-ins that read their command line the way
// CommandLineToArgvW does and answer with the real tools' output and exit codes:
//   whoami /user /fo csv /nh                          -> "host\user","S-1-5-21-...-<uid>"
//   icacls <file> /inheritance:r /grant:r *<SID>:(F)  -> the file becomes owner-only (0600, a
//                                                        folder 0700) when SID is the current user's
// Tests can make a tool missing, answer something else, take clock time, and read the command lines
// each tool was started with.
//
// Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/kernel32.h"

namespace win::sim {

enum class SystemTool { Icacls, Whoami };

// The SID the whoami stand-in gives the current Linux user: a fixed machine part, the uid last.
std::string current_user_sid();

// Splits a command line by the rules of CommandLineToArgvW: the program name ends at the first
// blank outside quotes and takes no escapes; in the arguments, 2n backslashes before a quote give n
// backslashes and the quote toggles quoting, 2n+1 give n and a literal quote, and "" inside quotes
// is a literal quote.
std::vector<std::u16string> command_line_to_argv(std::u16string_view line);

struct ToolKnob {
    bool missing = false;                 // starting it fails with ERROR_FILE_NOT_FOUND
    std::optional<ProcessOutput> answer;  // answered instead of the tool's own work
    std::uint64_t hang_ms = 0;            // process-clock time it takes before it answers
};
void set_tool_knob(SystemTool tool, ToolKnob knob);

// Every command line the tool was asked to start with, in order (also those that failed to start).
std::vector<std::u16string> tool_command_lines(SystemTool tool);

// Clears the knobs and the recorded command lines.
void reset_tools();

}  // namespace win::sim
