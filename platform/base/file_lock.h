#pragma once
// An exclusive lock shared between processes, on a lock file beside what it guards, held while
// the object lives. Each object opens the file afresh, so a forked child never shares its
// parent's lock. (On Windows: CreateFileW on the lock file, then LockFileEx with
// LOCKFILE_EXCLUSIVE_LOCK, and LOCKFILE_FAIL_IMMEDIATELY for the tries; closing the handle releases it.)

#include <cstdint>
#include <filesystem>

namespace base {

class FileLock {
public:
    // Waits as long as another process holds the lock.
    static FileLock wait(std::filesystem::path const& path);
    // Tries for up to `wait_ms` of real time, for callers that must never hang.
    static FileLock try_for(std::filesystem::path const& path, std::uint64_t wait_ms);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;
    ~FileLock();

    // False when the lock file could not be opened or the lock was not got in time.
    bool held() const { return m_handle >= 0; }

private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;
};

}  // namespace base
