/*
 * Gives system errors one text form, as in "Permission denied (os error 13)", and builds Errors
 * from their codes.
 */
#include "platform/base/os_error.h"

namespace base {

std::string os_error_text(int code, std::string const& message) {
    return message + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(std::error_code const& ec) { return os_error_text(ec.value(), ec.message()); }

Error os_error(int code) { return make_error(os_error_text(code), code); }

}  // namespace base
