#include "platform/base/file_lock.h"

#include <windows.h>

#include "platform/base/system_clock.h"

namespace base {
namespace {

// The handle travels as an integer; -1 (INVALID_HANDLE_VALUE's value) means "not held".
std::intptr_t open_lock_file(std::filesystem::path const& path) {
    ::HANDLE const h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

bool lock(std::intptr_t handle, ::DWORD flags) {
    ::OVERLAPPED at{};  // the lock covers the first byte, whatever the file holds
    return ::LockFileEx(reinterpret_cast<::HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

void close(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<::HANDLE>(handle)); }

}  // namespace

FileLock FileLock::wait(std::filesystem::path const& path) {
    std::intptr_t const h = open_lock_file(path);
    if (h < 0) return FileLock(-1);
    if (lock(h, 0)) return FileLock(h);
    close(h);
    return FileLock(-1);
}

FileLock FileLock::try_for(std::filesystem::path const& path, std::uint64_t wait_ms) {
    std::intptr_t const h = open_lock_file(path);
    if (h < 0) return FileLock(-1);
    // Real time, not the process clock: the holder is another process, and a virtual clock stands
    // still while one of our threads blocks on a lock of its own behind this wait.
    std::uint64_t const deadline = system_clock::monotonic_ms() + wait_ms;
    for (;;) {
        if (lock(h, LOCKFILE_FAIL_IMMEDIATELY)) return FileLock(h);
        if (::GetLastError() != ERROR_LOCK_VIOLATION || system_clock::monotonic_ms() >= deadline) break;
        system_clock::sleep_ms(5);
    }
    close(h);
    return FileLock(-1);
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

FileLock::~FileLock() {
    if (m_handle >= 0) close(m_handle);  // closing the handle releases the lock
}

}  // namespace base
