// Starting system tools: the system directory, and RunProcessCaptured over the in-process stand-ins
// of icacls and whoami. No real program is ever started.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/tools_sim.h"

namespace win {
namespace {

constexpr char16_t system_directory[] = u"C:\\Windows\\System32";
constexpr DWORD ERROR_NONE_MAPPED = 1332;

// The mutex guards both maps; each access takes it first.
struct ToolState {
    std::mutex lock;
    std::map<sim::SystemTool, sim::ToolKnob> knobs;
    std::map<sim::SystemTool, std::vector<std::u16string>> lines;
};

// Built on first use, which C++ makes thread-safe, so no static initialisation order matters.
ToolState& tools() {
    static ToolState s;
    return s;
}

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Windows file names and switches compare without regard to ASCII letter case.
bool equals_folded(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Only the full path matches, in any ASCII letter case. A bare "icacls.exe" gives nullopt, which
// the caller reports as file not found.
std::optional<sim::SystemTool> tool_at(std::u16string_view application) {
    std::u16string const dir = std::u16string(system_directory) + u"\\";
    if (equals_folded(application, dir + u"icacls.exe")) return sim::SystemTool::Icacls;
    if (equals_folded(application, dir + u"whoami.exe")) return sim::SystemTool::Whoami;
    return std::nullopt;
}

base::Error start_error(DWORD code) {
    return base::make_error(system_message(code) + " (os error " + std::to_string(code) + ")",
                            static_cast<int>(code));
}

std::string user_name() {
    char buf[4096];
    passwd pw{};
    passwd* found = nullptr;
    // A return of 0 with found still null means there is no such user, hence both tests. The name
    // points into buf, so it must be copied into the returned string before buf goes away.
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return "user" + std::to_string(::geteuid());
}

std::string host_name() {
    char buf[256] = {};
    // The last byte is never offered to gethostname and stays zero, so even a truncated name is
    // terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "localhost";
    std::string h = buf;
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    return h;
}

ProcessOutput run_whoami(std::vector<std::u16string> const& argv) {
    std::vector<std::u16string> const wanted = {u"/user", u"/fo", u"csv", u"/nh"};
    // The extra one is the program name in argv[0]. The size test runs first, so the comparison
    // never reads past the arguments.
    bool const csv_user = argv.size() == wanted.size() + 1 &&
                          std::equal(wanted.begin(), wanted.end(), argv.begin() + 1, equals_folded);
    std::string const account = host_name() + "\\" + user_name();
    if (argv.size() == 1) return {0, account + "\r\n", {}};
    if (csv_user) return {0, "\"" + account + "\",\"" + sim::current_user_sid() + "\"\r\n", {}};
    return {1, {}, "ERROR: Invalid argument/option - '" + base::to_utf8(argv.size() > 1 ? argv[1] : u"") +
                       "'.\r\nType \"WHOAMI /?\" for usage.\r\n"};
}

// The summary line icacls writes to standard output after every run.
std::string icacls_summary(int ok, int failed) {
    return "Successfully processed " + std::to_string(ok) + " files; Failed processing " + std::to_string(failed) +
           " files\r\n";
}

ProcessOutput run_icacls(std::vector<std::u16string> const& argv) {
    // Only the form the host uses: <file> /inheritance:r /grant:r *<SID>:(F).
    bool const shape = argv.size() == 5 && equals_folded(argv[2], u"/inheritance:r") &&
                       equals_folded(argv[3], u"/grant:r") && argv[4].size() > 5 && argv[4].front() == u'*' &&
                       argv[4].ends_with(u":(F)");
    if (!shape) {
        std::string const bad = argv.size() > 2 ? base::to_utf8(argv.back()) : "";
        return {static_cast<DWORD>(ERROR_INVALID_PARAMETER), {}, "Invalid parameter \"" + bad + "\"\r\n"};
    }
    std::string const file = base::to_utf8(argv[1]);
    // Drops the leading "*" and the trailing ":(F)": "*S-1:(F)" has 8 characters, so 3 are taken
    // from position 1, giving "S-1".
    std::u16string const sid = argv[4].substr(1, argv[4].size() - 1 - 4);
    // A failed run still writes its summary to standard output; the reason goes to standard error
    // and the error code becomes the exit code.
    auto failure = [&](DWORD code) {
        return ProcessOutput{code, icacls_summary(0, 1), file + ": " + system_message(code) + "\r\n"};
    };
    struct stat st {};
    // The file is checked before the SID, so a missing file is reported as such even when the SID
    // is wrong too.
    if (::stat(file.c_str(), &st) != 0) return failure(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    if (base::to_utf8(sid) != sim::current_user_sid()) return failure(ERROR_NONE_MAPPED);
    // Owner-only access stands in for the single full-control grant. A directory also needs the
    // execute bit, or its owner could not enter it.
    mode_t const mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if (::chmod(file.c_str(), mode) != 0) return failure(ERROR_ACCESS_DENIED);
    return {0, "processed file: " + file + "\r\n" + icacls_summary(1, 0), {}};
}

}  // namespace

// Success returns the length without the terminator, failure the size needed with it. The path has
// 19 characters, so a buffer of 19 gets 20 back and nothing is written.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    constexpr UINT length = sizeof system_directory / sizeof system_directory[0] - 1;
    if (buffer == nullptr || size < length + 1) return length + 1;
    std::memcpy(buffer, system_directory, sizeof system_directory);
    return length;
}

base::Result<ProcessOutput> RunProcessCaptured(std::u16string const& application, std::u16string const& command_line) {
    auto const tool = tool_at(application);
    if (!tool) return start_error(ERROR_FILE_NOT_FOUND);
    sim::ToolKnob knob;
    {
        // The knob is copied out and the lock released before any sleep, so a hanging tool does
        // not block other callers. The line is recorded even if the tool is then reported missing.
        std::lock_guard lk(tools().lock);
        tools().lines[*tool].push_back(command_line);
        knob = tools().knobs[*tool];
    }
    if (knob.missing) return start_error(ERROR_FILE_NOT_FOUND);
    if (knob.hang_ms != 0) base::sleep_ms(knob.hang_ms);
    // A preset answer comes after the hang and skips argument parsing, so the two settings can be
    // combined.
    if (knob.answer) return *knob.answer;
    auto const argv = sim::command_line_to_argv(command_line);
    return *tool == sim::SystemTool::Icacls ? run_icacls(argv) : run_whoami(argv);
}

namespace sim {

std::string current_user_sid() { return "S-1-5-21-3623811015-3361044348-30300820-" + std::to_string(::geteuid()); }

std::vector<std::u16string> command_line_to_argv(std::u16string_view line) {
    std::vector<std::u16string> argv;
    std::size_t i = 0;
    auto const blank = [](char16_t c) { return c == u' ' || c == u'\t'; };

    // The program name: quotes only group, backslashes are plain.
    std::u16string name;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char16_t const c = line[i];
        if (c == u'"') quoted = !quoted;
        else if (blank(c) && !quoted) break;
        else name += c;
    }
    // Pushed even when empty, so the result has an argv[0] for an empty line too.
    argv.push_back(std::move(name));

    for (;;) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        quoted = false;
        // Blanks end an argument only outside quotes, so an unclosed quote runs to the end of the
        // line, and a bare pair of quotes yields an empty argument.
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == u'\\') ++n, ++i;
                // Backslashes are special only before a quote, where each pair becomes one. Two
                // before a quote give one backslash and leave the quote to open or close a group;
                // three give one backslash and a literal quote.
                if (i < line.size() && line[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
            } else if (line[i] == u'"') {
                // Inside quotes, a doubled quote is one literal quote and the group stays open.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        argv.push_back(std::move(arg));
    }
    return argv;
}

// Replaces the whole knob. A run that has already taken its copy is not affected.
void set_tool_knob(SystemTool tool, ToolKnob knob) {
    std::lock_guard lk(tools().lock);
    tools().knobs[tool] = std::move(knob);
}

std::vector<std::u16string> tool_command_lines(SystemTool tool) {
    std::lock_guard lk(tools().lock);
    return tools().lines[tool];
}

void reset_tools() {
    std::lock_guard lk(tools().lock);
    tools().knobs.clear();
    tools().lines.clear();
}

}  // namespace sim
}  // namespace win
