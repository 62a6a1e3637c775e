/*
 * Splits the process's UTF-16 command line by the shell's rules and returns the arguments as
 * UTF-8, program name first, or an empty list if splitting fails.
 */
#include "platform/base/process_arguments.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "platform/base/text.h"

namespace base {

std::vector<std::string> process_arguments() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (argv == nullptr) return args;
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(reinterpret_cast<char16_t const*>(argv[i])));
    ::LocalFree(argv);
    return args;
}

}  // namespace base
