/*
 * Reads /proc/self/cmdline whole and cuts it at its NUL bytes; empty arguments are kept, and an
 * unreadable file gives an empty list.
 */
#include "platform/base/process_arguments.h"

#include <fstream>
#include <iterator>

namespace base {

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        // A last piece without a closing NUL still counts as an argument.
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace base
