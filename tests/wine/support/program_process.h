#pragma once
// finwhirl.exe (built beside the tests) as a process the end-to-end tests start, watch through
// its debug log and end as a user or the system would. No Windows header here.

#include <cstdint>
#include <string>
#include <vector>

namespace wine_test {

struct Program {
    void* process = nullptr;  // the process handle; null when it did not start
    std::uint32_t pid = 0;
};

// Starts finwhirl.exe with `args` (after its own path), with FINWHIRL_USERDATA_DIR set to
// `userdata` on top of this process's environment.
Program start_program(std::vector<std::string> const& args, std::string const& userdata);
// Waits up to `ms` for the process to end; its exit code, or -1 when it is still running.
long wait_for_exit(Program const& program, unsigned ms);
// Ends a process that would not stop, and lets go of its handle.
void end_program(Program& program);
// Posts WM_CLOSE to the process's framework window (class Finwhirl_WebView, wherever in the
// window tree it has been put); false when it has none.
bool close_program_window(Program const& program);

// The folder the program writes its debug log to when nothing else is configured: the user's
// Documents, then the product's own folder.
std::string default_log_path();
// A new empty folder under the system's temporary folder, named from `stem`.
std::string make_test_folder(std::string const& stem);
// The whole file (shared with its writer); empty when it cannot be read.
std::string read_text_file(std::string const& path);
void delete_file(std::string const& path);

}  // namespace wine_test
