#pragma once
// Restricting the files written for the pages to the current Windows user, once per path per
// process: the file's inherited permissions are removed and the user is granted full control, by
// icacls on a worker thread of its own, so the command that wrote the file answers without waiting.
// The user's SID comes from whoami, once per process. Each outcome goes to the debug log under the
// tag "harden_fail", only when it differs from the last one.
//
// The files are already created owner-only (platform/base/file.h); this adds the explicit
// grant on top and keeps the outcome in the log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace services {

// Queues the hardening of `path` unless this exact path text was queued before in this process.
// Returns at once; never fails towards the caller. Event-loop thread (any thread is safe).
void harden_once(std::filesystem::path const& path);

// The worker body: restricts one file and logs the outcome. Runs on the thread harden_once starts.
void harden_perms(std::filesystem::path const& path);

// The current user's SID from whoami, or nullopt when whoami cannot be started or gives none.
std::optional<std::string> current_user_sid();
// The SID in whoami's "/user /fo csv /nh" output: the first comma-separated piece that, trimmed and
// unquoted, is longer than 5 bytes and begins with "S-1-5-".
std::optional<std::string> parse_whoami_sid(std::string_view output);

// `exe` in the system directory. Tools are started by full path, never through the search path,
// so a program of the same name beside ours or in the working directory is never run.
std::u16string system_tool_path(std::u16string_view exe);
// One argument quoted for CommandLineToArgvW: always in quotes, backslashes before a quote and at
// the end doubled, quotes escaped.
std::u16string quote_argument(std::u16string_view arg);

// Waits until no hardening thread is running, up to `timeout_ms` of process-clock time. True when
// idle. For tests and orderly shutdown.
bool wait_hardening_idle(std::uint64_t timeout_ms);
// Forgets the hardened paths and the cached SID. For tests; call only while idle.
void reset_hardening();

}  // namespace services
