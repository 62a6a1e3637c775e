#include "platform/webview/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base/process_signals.h"
#include "platform/base/text.h"
#include "platform/win32/kernel32.h"

namespace webview {
namespace fs = std::filesystem;
namespace {

// How long a later process tries to reach a first one that holds the claim but is still
// setting up its channel.
constexpr int connect_tries = 100;
constexpr win::DWORD connect_retry_ms = 20;
// Neither side waits longer than this for the other's bytes (a stuck peer must not hang either).
constexpr int io_timeout_seconds = 5;

std::string errno_text(char const* what) { return std::string(what) + ": " + std::strerror(errno); }

void set_io_timeout(int fd) {
    timeval tv{io_timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

bool write_all(int fd, std::string const& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes its side; false on error, time-out or an oversized message.
bool read_all(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > detail::max_hand_over_bytes) return false;
    }
}

bool fill_address(fs::path const& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return true;
}

// Connects to the first process and hands `mine` over. nullopt: nobody listens there (yet).
std::optional<base::Status> try_hand_over(fs::path const& path, HandOver const& mine) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) return base::Status(base::make_error("single-instance channel path too long"));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::Status(base::make_error(errno_text("single-instance socket")));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Only a process of the same user may receive our arguments and directory.
    if (!peer_is_same_user(fd)) {
        ::close(fd);
        return base::Status(base::make_error("single-instance channel is held by another user"));
    }
    set_io_timeout(fd);
    std::string bytes = detail::hand_over_bytes(mine);
    bool sent = write_all(fd, bytes) && ::shutdown(fd, SHUT_WR) == 0;
    std::string ack;
    bool acked = sent && read_all(fd, ack) && ack == "ok";
    ::close(fd);
    if (!acked) return base::Status(base::make_error("the running instance did not take the hand-over"));
    return base::Status();
}

}  // namespace

struct SingleInstanceGuard::State {
    fs::path socket_path;
    int lock_fd = -1;
    int listen_fd = -1;
    std::function<void(HandOver)> on_hand_over;
    std::thread acceptor;
};

namespace {

void serve(SingleInstanceGuard::State* s) {
    base::prepare_thread_for_faults();
    for (;;) {
        int fd = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the guard shut the socket down
        }
        if (!peer_is_same_user(fd)) {
            ::close(fd);
            continue;
        }
        set_io_timeout(fd);
        std::string bytes;
        std::optional<HandOver> h;
        if (read_all(fd, bytes)) h = detail::parse_hand_over(bytes);
        if (h) {
            write_all(fd, "ok");
            s->on_hand_over(std::move(*h));
        }
        ::close(fd);
    }
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::shared_ptr<State> state) : m_state(std::move(state)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    ::shutdown(m_state->listen_fd, SHUT_RDWR);  // wakes the acceptor
    if (m_state->acceptor.joinable()) m_state->acceptor.join();
    ::unlink(m_state->socket_path.c_str());
    ::close(m_state->listen_fd);
    ::close(m_state->lock_fd);  // releases the claim
}

namespace {

// A folder only this user can enter, in the shared temporary folder: "<name>-<uid>", or, while
// another user's or a stale object holds that name, the first of "<name>-<uid>.1", ".2", ... that
// is ours or can be made. Every process of the user walks the same names, so they meet.
base::Result<fs::path> private_folder(fs::path const& tmp, std::string const& name) {
    constexpr int tries = 16;
    std::string const base = name + "-" + std::to_string(::getuid());
    for (int i = 0; i < tries; ++i) {
        fs::path dir = tmp / (i == 0 ? base : base + "." + std::to_string(i));
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) continue;
        // lstat: a link planted under the name is not followed.
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) continue;
        return dir;
    }
    return base::make_error("single-instance folder: no private folder can be made in " + tmp.string());
}

}  // namespace

base::Result<fs::path> single_instance_socket_path(std::string const& identifier) {
    std::string name = detail::channel_name(identifier);
    if (char const* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
        std::error_code ec;
        if (fs::is_directory(run, ec)) return fs::path(run) / (name + ".sock");
    }
    std::u16string tmp(261, u'\0');
    win::DWORD len = win::GetTempPathW(static_cast<win::DWORD>(tmp.size()), tmp.data());
    fs::path dir = len > 0 && len < tmp.size() ? fs::path(base::to_utf8(tmp.substr(0, len))) : fs::path("/tmp");
    auto folder = private_folder(dir, name);
    if (!folder) return folder.error();
    return *folder / (name + ".sock");
}

base::Result<InstanceClaim> claim_single_instance(std::string const& identifier, HandOver const& mine,
                                                  std::function<void(HandOver)> on_hand_over) {
    auto where = single_instance_socket_path(identifier);
    if (!where) return where.error();
    fs::path const path = *where;
    fs::path lock_path = path;
    lock_path += ".lock";
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return base::make_error(errno_text("single-instance lock"));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        if (errno != EWOULDBLOCK) return base::make_error(errno_text("single-instance lock"));
        // Another process holds the claim; it may still be opening its channel.
        for (int i = 0; i < connect_tries; ++i) {
            if (auto done = try_hand_over(path, mine)) {
                if (!*done) return done->error();
                InstanceClaim claim;
                claim.handed_over = true;
                return claim;
            }
            win::Sleep(connect_retry_ms);
        }
        return base::make_error("another instance holds the single-instance claim but does not answer");
    }

    auto state = std::make_shared<SingleInstanceGuard::State>();
    state->socket_path = path;
    state->lock_fd = lock_fd;
    state->on_hand_over = std::move(on_hand_over);
    sockaddr_un addr;
    if (!fill_address(path, addr)) {
        ::close(lock_fd);
        return base::make_error("single-instance channel path too long");
    }
    ::unlink(path.c_str());  // left by a process that ended without clean-up; we hold the claim
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        auto err = base::make_error(errno_text("single-instance channel"));
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
        ::close(lock_fd);
        return err;
    }
    state->listen_fd = fd;
    // A plain thread, not registered with the process clock: it blocks in accept(), not in a wait
    // of the clock, so it must not hold back virtual time.
    state->acceptor = std::thread(serve, state.get());
    InstanceClaim claim;
    claim.guard = std::make_unique<SingleInstanceGuard>(state);
    return claim;
}

}  // namespace webview
