#pragma once
// The single-instance guard: one running process per application identifier. A later process
// hands its command-line arguments and working directory to the running one over a local
// channel only the same user can reach (a Unix socket here, a named pipe on Windows) and then ends.
//
// Thread-safe. The hand-over callback runs on the guard's own thread; the framework forwards it
// to the event loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace webview {

struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
};

// The channel's path, named from `identifier`. Here the socket's (the lock sits beside it): in
// $XDG_RUNTIME_DIR (a directory only the user can enter), else in a folder of the user's own
// (0700, owner checked) in the temporary directory, whatever another user left there. On Windows
// the pipe's, \\.\pipe\<name>.<the user's SID>.
base::Result<std::filesystem::path> single_instance_socket_path(std::string const& identifier);

class SingleInstanceGuard;

struct InstanceClaim {
    std::unique_ptr<SingleInstanceGuard> guard;  // set when this process is the first
    bool handed_over = false;                    // another process took `mine`
};

// Claims `identifier`. The first process gets a guard that serves hand-overs by calling
// `on_hand_over` until it is destroyed; a later one hands `mine` over and gets handed_over. Fails
// when the channel cannot be set up, or another process holds the claim but does not answer.
base::Result<InstanceClaim> claim_single_instance(std::string const& identifier, HandOver const& mine,
                                                  std::function<void(HandOver)> on_hand_over);

// This process's arguments (argv[1..]) and working directory.
HandOver current_process_hand_over();

namespace detail {
constexpr std::size_t max_hand_over_bytes = 1 << 20;
// `identifier` with every character outside [A-Za-z0-9._-] replaced by '_' ("app" when empty).
std::string channel_name(std::string const& identifier);
// The hand-over on the channel: {"args":[...],"cwd":"..."}; parsing refuses any other shape.
std::string hand_over_bytes(HandOver const& h);
std::optional<HandOver> parse_hand_over(std::string const& bytes);
}  // namespace detail

class SingleInstanceGuard {
public:
    ~SingleInstanceGuard();
    SingleInstanceGuard(SingleInstanceGuard const&) = delete;
    SingleInstanceGuard& operator=(SingleInstanceGuard const&) = delete;

    struct State;
    explicit SingleInstanceGuard(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> m_state;
};

}  // namespace webview
