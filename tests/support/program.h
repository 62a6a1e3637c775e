#pragma once
// The program under test as a child process: starting it, waiting for it, and waiting, woken by
// changes in a folder, until what it writes there shows a condition.

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace fwtest {

// A started program: its process id (-1 when it could not start) and where its standard error goes.
struct Child {
    pid_t pid = -1;
    std::filesystem::path stderr_file;
};

// Starts `binary` without arguments, standard input empty and standard error into `stderr_file`.
Child start_program(std::filesystem::path const& binary, std::filesystem::path const& stderr_file);

// Waits for the child to end: its exit status, 128 + signal for one a signal ended, -1 when it
// cannot be waited for.
int wait_exit(Child const& c);

// A hang guard only: a wait that has seen no change in its folder for this long fails.
inline constexpr int quiet_limit_ms = 60'000;

// Waits, woken by changes in `dir` (created when missing), until `done()` holds; false when
// nothing changed there for quiet_limit_ms.
bool wait_until(std::filesystem::path const& dir, std::function<bool()> const& done);

}  // namespace fwtest
