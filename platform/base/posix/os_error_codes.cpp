#include "platform/base/os_error.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string os_error_text(int code) {
    // strerror_r (GNU form) because strerror is not thread-safe.
    char buf[256];
    return os_error_text(code, ::strerror_r(code, buf, sizeof buf));
}

bool is_not_found(Error const& e) { return e.code == ENOENT || e.code == ENOTDIR; }

}  // namespace base
