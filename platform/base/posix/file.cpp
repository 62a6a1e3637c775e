#include "platform/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/base/os_error.h"
#include "platform/base/text.h"

namespace base {

namespace {

// Closes a descriptor on every path out of a function.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FdCloser(FdCloser const&) = delete;
    FdCloser& operator=(FdCloser const&) = delete;
    // Closes now and reports close's own failure (a delayed write error shows up here).
    int close_now() {
        int const rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Flushes the folder entry, so the rename itself survives a power loss. Best effort: some file
// systems refuse fsync on a folder, and the data is already safe under one of the two names.
void sync_folder(std::filesystem::path const& folder) {
    int const fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(std::filesystem::path const& path) { return sanitize_utf8(path.native()); }

std::optional<std::string> path_to_utf8_strict(std::filesystem::path const& path) {
    if (!to_utf16_strict(path.native())) return std::nullopt;
    return path.native();
}

Result<std::string> read_file(std::filesystem::path const& path) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    FdCloser closer(fd);
    // One allocation of the size the file has now; a file that grows meanwhile still reads whole.
    struct stat info {};
    std::size_t const expected =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    std::string out(expected, '\0');
    std::size_t filled = 0;
    char spill[4096];
    for (;;) {
        // Into the string while it has room, then through a small buffer that only a grown file fills.
        bool const room = filled < out.size();
        ssize_t const n = room ? ::read(fd, out.data() + filled, out.size() - filled) : ::read(fd, spill, sizeof spill);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        if (!room) out.append(spill, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return out;
}

Status write_file_atomic(std::filesystem::path const& path, std::string_view bytes) {
    std::filesystem::path const folder = path.parent_path();
    // A hidden sibling, so it is on the same file system and the rename cannot cross devices. Its
    // name is short and fixed, so any name that fits the folder also gets a temporary file, and it
    // never ends like the files a folder listing looks for.
    std::string tmpl = (folder / (std::string(temporary_prefix) + "XXXXXX")).string();
    // mkstemp creates the file 0600 with O_EXCL, so it is owner-only from its first byte.
    int const fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    FdCloser closer(fd);
    auto fail = [&](int code) -> Status {
        ::unlink(tmpl.c_str());
        return os_error(code);
    };

    if (auto st = write_all(fd, bytes); !st) {
        ::unlink(tmpl.c_str());
        return st;
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (closer.close_now() != 0) return fail(errno);
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
    sync_folder(folder);
    return {};
}

std::size_t remove_stale_temporaries(std::filesystem::path const& folder, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    auto const now = fs::file_time_type::clock::now();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path const& p = it->path();
        if (!is_temporary_name(p.filename().string())) continue;
        std::error_code fec;
        if (!fs::is_regular_file(fs::symlink_status(p, fec))) continue;
        auto const changed = fs::last_write_time(p, fec);
        if (fec || now - changed < age) continue;
        if (::unlink(p.c_str()) == 0) ++removed;
    }
    return removed;
}

Status remove_file(std::filesystem::path const& path) {
    // unlink, not remove: a folder must stay, as on Windows.
    if (::unlink(path.c_str()) == 0) return {};
    return os_error(errno);
}

bool append_to_file(std::filesystem::path const& path, std::string_view bytes, OpenWait wait) {
    int const flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (wait == OpenWait::Never ? O_NONBLOCK : 0);
    int const fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

}  // namespace base
