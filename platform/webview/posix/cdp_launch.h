#pragma once
// Starting and ending the browser that the Chromium engine drives over its DevTools pipe.
//
// The command line is composed by a pure function (so it can be checked without a browser); the
// process is started with the pipe pair on fds 3 (browser reads) and 4 (browser writes), dies with
// our process (PR_SET_PDEATHSIG, plus an exit handler for ordinary exits) and is ended by us.

#include <sys/types.h>

#include <string>
#include <vector>

#include <cstdint>

#include "platform/base/result.h"

namespace webview::cdp {

// What the command line is made from; read from the environment by launch_inputs_from_env().
struct LaunchInputs {
    std::string browser;     // FINWHIRL_BROWSER: a path or a program name; empty: "chromium"
    std::string search_path; // PATH
    bool has_display = false;  // DISPLAY set and not empty
    bool root = false;         // geteuid() == 0
    std::string data_dir;      // --user-data-dir
    std::string window_args;   // the windows' browser arguments, passed exactly as given
    std::string extra_args;    // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, split on blanks
};

struct BrowserCommand {
    std::string program;            // full path of the program to run
    std::vector<std::string> args;  // argv[1..]
};

LaunchInputs launch_inputs_from_env();

// Composes the browser's command line. Fails when the program cannot be found.
base::Result<BrowserCommand> browser_command(LaunchInputs const& in);

// With a display: the command that asks the running browser of `data_dir` for one more window in
// the browser's app style (no tabs, no address bar, no menu), opened on `url`. The browser's
// protocol cannot open such a window itself; a second start of the browser on the same data
// folder hands its command line to the running one and ends.
BrowserCommand app_window_command(BrowserCommand const& browser, LaunchInputs const& in, std::string const& url);

// Runs `command` to its end, killing it after `timeout_ms`; fails when it could not start, ran
// too long or did not exit with 0.
base::Status run_to_end(BrowserCommand const& command, std::uint64_t timeout_ms);

// Sets the profile of `data_dir` so that a window opens without the browser's own prompts: no
// offer to translate the pages, no offer to restore the pages of a run that was killed, no
// welcome page. Other preferences are kept.
base::Status quiet_profile(std::string const& data_dir);

// Splits on runs of blanks (spaces and tabs); no quoting, as switches carry none.
std::vector<std::string> split_blanks(std::string const& text);

// A running browser and our ends of its pipe pair.
struct BrowserProcess {
    pid_t pid = -1;
    int to_browser = -1;    // we write, the browser reads it as fd 3
    int from_browser = -1;  // we read, the browser writes it as fd 4
};

// Starts `command` with its standard error in `stderr_path` (truncated). Call it on a thread that
// lives as long as the browser should: the child's death signal follows the starting thread.
// Fails with the system's text when the pipes or the process cannot be made.
base::Result<BrowserProcess> spawn_browser(BrowserCommand const& command, std::string const& stderr_path);

// Reaps the browser, killing it first when it is still running. Returns how it ended
// ("exit code 1", "signal 9"). Safe to call once per process.
std::string end_browser(pid_t pid);

}  // namespace webview::cdp
