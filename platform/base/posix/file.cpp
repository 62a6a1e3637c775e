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

private:
    int m_fd;
};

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

Result<FileReader> FileReader::open(std::filesystem::path const& path) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    struct stat info {};
    std::uint64_t const size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return FileReader(fd, size);
}

FileReader::FileReader(FileReader&& other) noexcept : m_handle(other.m_handle), m_size(other.m_size) {
    other.m_handle = -1;
}

FileReader::~FileReader() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

Result<std::size_t> FileReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t const n = ::pread(static_cast<int>(m_handle), out.data() + filled, out.size() - filled,
                                  static_cast<off_t>(offset + filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Result<AtomicFileWriter> AtomicFileWriter::create(std::filesystem::path const& path) {
    std::filesystem::path const folder = path.parent_path();
    // A hidden sibling, so it is on the same file system and the rename cannot cross devices. Its
    // name is short and fixed, so any name that fits the folder also gets a temporary file, and it
    // never ends like the files a folder listing looks for.
    std::string tmpl = (folder / (std::string(temporary_prefix) + "XXXXXX")).string();
    // mkstemp creates the file 0600 with O_EXCL, so it is owner-only from its first byte.
    int const fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    return AtomicFileWriter(fd, path, tmpl);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : m_handle(other.m_handle), m_target(std::move(other.m_target)), m_temporary(std::move(other.m_temporary)) {
    other.m_handle = -1;
    other.m_temporary.clear();
}

AtomicFileWriter::~AtomicFileWriter() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
}

Status AtomicFileWriter::write_at(std::uint64_t offset, std::span<std::uint8_t const> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::pwrite(static_cast<int>(m_handle), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void AtomicFileWriter::start_writeback() {
    // Queues the dirty pages for writing and returns; the fsync in commit still waits for all of it.
    (void)::sync_file_range(static_cast<int>(m_handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status AtomicFileWriter::commit() {
    auto const fd = static_cast<int>(m_handle);
    m_handle = -1;
    bool const synced = ::fsync(fd) == 0;
    int const sync_error = errno;
    // close's own failure counts too: a delayed write error shows up there.
    if (::close(fd) != 0 || !synced) return os_error(synced ? errno : sync_error);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) return os_error(errno);
    m_temporary.clear();
    sync_folder(m_target.parent_path());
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
