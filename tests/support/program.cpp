/*
 * Starts a child with posix_spawn, reaps it with waitpid, and waits on folder changes through
 * inotify. start_program fills a Child, whose process id wait_exit later uses; a child can be
 * reaped only once. wait_until needs no Child, as it looks only at the folder and the caller's
 * condition.
 */
#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace fwtest {

Child start_program(std::filesystem::path const& binary, std::filesystem::path const& stderr_file) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string prog = binary.string();
    char* argv[] = {prog.data(), nullptr};
    Child c;
    c.stderr_file = stderr_file;
    int rc = ::posix_spawn(&c.pid, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error and leaves the pid unspecified, so it is set back to -1.
    if (rc != 0) c.pid = -1;
    return c;
}

int wait_exit(Child const& c) {
    int status = 0;
    if (::waitpid(c.pid, &status, 0) != c.pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool wait_until(std::filesystem::path const& dir, std::function<bool()> const& done) {
    std::filesystem::create_directories(dir);
    int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    ::inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    bool ok = false;
    // The watch exists before the first check, so a change between a check and the poll still
    // wakes it.
    while (!(ok = done())) {
        pollfd p{fd, POLLIN, 0};
        // Each event starts the limit anew.
        if (::poll(&p, 1, quiet_limit_ms) <= 0) break;
        char buf[4096];
        // Unread events would make the next poll return at once.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace fwtest
