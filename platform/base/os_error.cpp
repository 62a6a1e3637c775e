#include "platform/base/os_error.h"

#include <cerrno>
#include <cstring>

namespace base {

std::string os_error_text(int code, std::string const& message) {
    return message + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(std::error_code const& ec) { return os_error_text(ec.value(), ec.message()); }

std::string os_error_text(int code) {
    // strerror_r (GNU form) because strerror is not thread-safe.
    char buf[256];
    return os_error_text(code, ::strerror_r(code, buf, sizeof buf));
}

Error os_error(int code) { return make_error(os_error_text(code), code); }

bool is_not_found(Error const& e) { return e.code == ENOENT || e.code == ENOTDIR; }

}  // namespace base
