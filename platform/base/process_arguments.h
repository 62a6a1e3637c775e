#pragma once
// The command line the process was started with, the program's own path first. On this machine
// the kernel's copy (/proc/self/cmdline), byte for byte; on Windows the command line split as
// CommandLineToArgvW splits it, in UTF-8.
//
// Thread-safe.

#include <string>
#include <vector>

namespace base {

std::vector<std::string> process_arguments();

}  // namespace base
