#pragma once
// The opener: hands an address to the system's default program and reveals a file in the file
// manager. Nothing is started unless FINWHIRL_OPENER_EXEC=1 (then xdg-open runs; on Windows
// ShellExecuteW); otherwise each request is recorded and succeeds, so tests and closed networks
// see what would have been opened.
//
// Thread-safe.

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace webview {

// Opens `url`; the caller has checked it against the opener's scope.
base::Status opener_open_url(std::string const& url);
// Reveals `path`; fails with a not-found text when nothing exists there.
base::Status opener_reveal(std::string const& path);
// What was opened or revealed without starting a program, oldest first: "open <url>", "reveal <path>".
std::vector<std::string> opener_recorded();

namespace detail {
// The system's side: hands an address or a folder to the default program (posix/, windows/).
base::Status start_opener(std::string const& target);
}  // namespace detail

}  // namespace webview
