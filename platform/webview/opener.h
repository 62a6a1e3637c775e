#pragma once
// The opener: hands an address to the system's default program and reveals a file in the file
// manager. On this machine nothing is started unless FINWHIRL_OPENER_EXEC=1 (then xdg-open runs);
// otherwise each request is recorded and succeeds, so tests and closed networks see what would
// have been opened.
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

}  // namespace webview
