#pragma once
// Operating-system error codes as values and texts. Every OS error sent to a page reads
// "{system message} (os error {code})".
//
// Thread-safe (no shared state).

#include <string>
#include <system_error>

#include "platform/base/result.h"

namespace base {

// "{message} (os error {code})".
std::string os_error_text(int code, std::string const& message);
std::string os_error_text(std::error_code const& ec);
// The text for a system error number (errno here, GetLastError's code on Windows), with the
// system's own message.
std::string os_error_text(int code);
// An Error with `code` and its os_error_text.
Error os_error(int code);
// True when `e` says the file does not exist: it is missing, or a folder on its path is missing or
// is a file (ENOENT, ENOTDIR; on Windows the file- and path-not-found errors).
bool is_not_found(Error const& e);

}  // namespace base
