#include "platform/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/system_clock.h"

namespace base {
namespace {

// O_NONBLOCK: something other than a file planted under the name must not block the open.
int open_lock_file(std::filesystem::path const& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
}

int lock_or_close(int fd, int how) {
    int rc;
    do rc = ::flock(fd, how);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

FileLock FileLock::wait(std::filesystem::path const& path) {
    int const fd = open_lock_file(path);
    if (fd < 0) return FileLock(-1);
    return FileLock(lock_or_close(fd, LOCK_EX));
}

FileLock FileLock::try_for(std::filesystem::path const& path, std::uint64_t wait_ms) {
    int const fd = open_lock_file(path);
    if (fd < 0) return FileLock(-1);
    // Real time, not the process clock: the holder is another process, and a virtual clock stands
    // still while one of our threads blocks on a lock of its own behind this wait.
    std::uint64_t const deadline = system_clock::monotonic_ms() + wait_ms;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
        if ((errno != EWOULDBLOCK && errno != EINTR) || system_clock::monotonic_ms() >= deadline) break;
        system_clock::sleep_ms(5);
    }
    ::close(fd);
    return FileLock(-1);
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

FileLock::~FileLock() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));  // closing releases the lock
}

}  // namespace base
