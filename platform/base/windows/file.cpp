/*
 * Reads, atomically replaces, appends to and deletes files through Win32 calls. A replacement is
 * written to an owner-only temporary beside its target, then renamed over it by commit(). The
 * order is create, write_at, commit; a writer destroyed without a successful commit deletes its
 * temporary and leaves the target alone. Temporaries left by a process that died are found by name
 * and age in remove_stale_temporaries. Inside functions a unique_ptr owns each handle; the reader
 * and writer objects hold it as an integer, with -1 for none.
 */
#include "platform/base/file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/os_error.h"
#include "platform/base/text.h"

namespace base {

namespace {

// Call this before any other API call can replace the thread's last error. In a return statement
// it is evaluated before the local handles close.
Error last_error() { return os_error(static_cast<int>(::GetLastError())); }

// Closes a handle on every path out of a function.
struct HandleCloser {
    void operator()(::HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open(std::filesystem::path const& path, ::DWORD access, ::DWORD share, ::DWORD disposition,
            ::SECURITY_ATTRIBUTES* security = nullptr) {
    ::HANDLE const h = ::CreateFileW(path.c_str(), access, share, security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null. Turning it into null
    // lets callers test `!h`, and no CloseHandle runs that could disturb the last error.
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A security descriptor whose DACL lets only the current user in, protected from the folder's
// inherited entries: the nearest Windows has to mode 0600.
class OwnerOnly {
public:
    // Builds a chain of pointers: the descriptor refers to the ACL inside m_acl, and attributes()
    // refers to m_descriptor. So make() must succeed first, and the object must stay in place
    // until CreateFileW has returned.
    bool make() {
        ::HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        ::DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        // The query without a buffer only reports the bytes needed, which vary with the length of
        // the user's SID.
        m_user.resize(size);
        bool const got = size && ::GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        ::CloseHandle(token);
        if (!got) return false;
        ::PSID const sid = reinterpret_cast<::TOKEN_USER*>(m_user.data())->User.Sid;
        // ACCESS_ALLOWED_ACE already includes the SID's first DWORD, so the sum is four bytes more
        // than the single entry takes.
        m_acl.resize(sizeof(::ACL) + sizeof(::ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
        auto* acl = reinterpret_cast<::ACL*>(m_acl.data());
        return ::InitializeAcl(acl, static_cast<::DWORD>(m_acl.size()), ACL_REVISION) &&
               ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
               ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
               ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    ::SECURITY_ATTRIBUTES* attributes() {
        // FALSE keeps child processes from inheriting the handle.
        m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
        return &m_attributes;
    }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;  // operator new aligns it beyond the DWORD an ACL needs
    ::SECURITY_DESCRIPTOR m_descriptor{};
    ::SECURITY_ATTRIBUTES m_attributes{};
};

// A position for ReadFile and WriteFile on a handle opened for synchronous use.
::OVERLAPPED at_offset(std::uint64_t offset) {
    ::OVERLAPPED at{};
    // Splits the 64-bit position: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<::DWORD>(offset);
    at.OffsetHigh = static_cast<::DWORD>(offset >> 32);
    return at;
}

// One call moves at most 1 GiB.
::DWORD chunk_of(std::size_t left) { return left > (1u << 30) ? (1u << 30) : static_cast<::DWORD>(left); }

// A fresh temporary name in the target's folder (so the move never crosses volumes), in the naming
// both systems share: six letters and digits from the process, a counter and the clock.
// CREATE_NEW refuses a name that exists, and the caller takes another.
std::filesystem::path temporary_sibling(std::filesystem::path const& folder) {
    // Shared by all threads, so two calls within one clock tick still mix different values.
    static std::atomic<std::uint64_t> counter{0};
    ::LARGE_INTEGER tick{};
    ::QueryPerformanceCounter(&tick);
    // splitmix64 of the three, so consecutive names differ in every letter.
    std::uint64_t x = (std::uint64_t{::GetCurrentProcessId()} << 32) ^ counter.fetch_add(1) ^
                      static_cast<std::uint64_t>(tick.QuadPart) * 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name(temporary_prefix);
    // Takes base-62 digits from the low end: remainder 0 gives 'a', 61 gives '9'.
    for (std::size_t i = 0; i < temporary_random_letters; ++i, x /= 62) name += letters[x % 62];
    return folder / name;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
    std::u16string const wide = to_utf16(utf8);
    // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact. The
    // conversions back to UTF-8 rely on the same.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_utf8(std::filesystem::path const& path) {
    std::wstring const& wide = path.native();
    return to_utf8(std::u16string(wide.begin(), wide.end()));
}

std::optional<std::string> path_to_utf8_strict(std::filesystem::path const& path) {
    std::wstring const& wide = path.native();
    return to_utf8_strict(std::u16string(wide.begin(), wide.end()));
}

Result<std::string> read_file(std::filesystem::path const& path) {
    Handle h = open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (!h) return last_error();
    ::LARGE_INTEGER size{};
    // The size is only a first guess. If the query fails it is 0, and the whole file arrives
    // through the spill buffer.
    std::string out(::GetFileSizeEx(h.get(), &size) ? static_cast<std::size_t>(size.QuadPart) : 0, '\0');
    std::size_t filled = 0;
    char spill[4096];
    // With a reported size of 10 and a file grown to 15, the first read can fill 10 bytes, the
    // next brings 5 through `spill`, and a third returns 0 and ends the loop. An unchanged file
    // needs that empty last read too.
    for (;;) {
        // Into the string while it has room, then through a small buffer that only a grown file fills.
        bool const room = filled < out.size();
        ::DWORD const want = room ? static_cast<::DWORD>(std::min<std::size_t>(out.size() - filled, 1u << 30)) : sizeof spill;
        ::DWORD got = 0;
        if (!::ReadFile(h.get(), room ? out.data() + filled : spill, want, &got, nullptr)) return last_error();
        if (got == 0) break;
        if (!room) out.append(spill, got);
        filled += got;
    }
    // Drops the zero bytes left over if the file shrank after its size was taken.
    out.resize(filled);
    return out;
}

Result<FileReader> FileReader::open(std::filesystem::path const& path) {
    Handle h = base::open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (!h) return last_error();
    ::LARGE_INTEGER size{};
    // A failed size query gives 0 instead of failing the open. The size is a snapshot, and read_at
    // does not depend on it.
    std::uint64_t const known = ::GetFileSizeEx(h.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    return FileReader(reinterpret_cast<std::intptr_t>(h.release()), known);
}

FileReader::FileReader(FileReader&& other) noexcept : m_handle(other.m_handle), m_size(other.m_size) {
    // The source keeps its size but not the handle, so its destructor closes nothing.
    other.m_handle = -1;
}

FileReader::~FileReader() {
    if (m_handle != -1) ::CloseHandle(reinterpret_cast<::HANDLE>(m_handle));
}

// Reads until `out` is full or the file ends, so a count below out.size() means the end, not an
// error: 100 bytes asked for at offset 950 of a 1000-byte file return 50. Each ReadFile gets an
// explicit offset, so the file pointer's position does not matter.
Result<std::size_t> FileReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ::OVERLAPPED at = at_offset(offset + filled);
        ::DWORD got = 0;
        if (!::ReadFile(reinterpret_cast<::HANDLE>(m_handle), out.data() + filled, chunk_of(out.size() - filled), &got, &at)) {
            // With an OVERLAPPED, a read starting at or past the end fails with this code instead
            // of succeeding with 0 bytes.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return last_error();
        }
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

Result<AtomicFileWriter> AtomicFileWriter::create(std::filesystem::path const& path) {
    OwnerOnly security;
    if (!security.make()) return last_error();
    // A bare name such as `a.txt` has no parent, so its temporary goes into the current folder.
    std::filesystem::path const folder = path.parent_path().empty() ? std::filesystem::path(L".") : path.parent_path();
    // CREATE_NEW: never opens a file someone else put there; the descriptor applies from creation.
    constexpr int name_tries = 16;
    std::filesystem::path tmp;
    Handle h;
    for (int i = 0; i < name_tries && !h; ++i) {
        tmp = temporary_sibling(folder);
        // Share mode 0 keeps others from opening or deleting the temporary while it is being
        // written.
        h = base::open(tmp, GENERIC_WRITE, 0, CREATE_NEW, security.attributes());
        // Only a name clash is worth another name. Other failures, such as a missing folder, end
        // the loop with their error still in place for the return below.
        if (!h && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!h) return last_error();
    return AtomicFileWriter(reinterpret_cast<std::intptr_t>(h.release()), path, std::move(tmp));
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : m_handle(other.m_handle), m_target(std::move(other.m_target)), m_temporary(std::move(other.m_temporary)) {
    other.m_handle = -1;
    // A moved-from path has an unspecified value. Without the clear, the source's destructor could
    // try to delete the file that the new writer owns.
    other.m_temporary.clear();
}

AtomicFileWriter::~AtomicFileWriter() {
    // Closing comes first because the handle does not share delete access, so DeleteFileW would
    // fail while it is open.
    if (m_handle != -1) ::CloseHandle(reinterpret_cast<::HANDLE>(m_handle));
    if (!m_temporary.empty()) ::DeleteFileW(m_temporary.c_str());
}

// Repeats until all bytes are written; an empty span succeeds without a call. A write that moves 0
// bytes counts as a failure, which keeps the loop from running forever.
Status AtomicFileWriter::write_at(std::uint64_t offset, std::span<std::uint8_t const> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ::OVERLAPPED at = at_offset(offset + done);
        ::DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<::HANDLE>(m_handle), bytes.data() + done, chunk_of(bytes.size() - done), &written, &at) ||
            written == 0)
            return last_error();
        done += written;
    }
    return {};
}

// Does nothing here; the flush in commit() pushes the data out.
void AtomicFileWriter::start_writeback() {}

// Flushes before renaming, so the target's name is not given to unflushed data. Call it once,
// after the last write_at: the handle is gone afterwards even on failure. A failure leaves
// m_temporary set, so the destructor deletes the file.
Status AtomicFileWriter::commit() {
    auto* const h = reinterpret_cast<::HANDLE>(m_handle);
    m_handle = -1;
    bool const flushed = ::FlushFileBuffers(h) != 0;
    // Taken before CloseHandle, which may change the last error.
    Error const flush_error = flushed ? Error{} : last_error();
    ::CloseHandle(h);
    if (!flushed) return flush_error;
    // The move needs the handle closed, since it was opened without delete sharing.
    if (!::MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    m_temporary.clear();
    return {};
}

std::size_t remove_stale_temporaries(std::filesystem::path const& folder, std::chrono::seconds age) {
    ::WIN32_FIND_DATAW found{};
    ::HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ::FILETIME now_ft{};
    ::GetSystemTimeAsFileTime(&now_ft);
    auto ticks = [](::FILETIME const& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    std::uint64_t const now = ticks(now_ft);
    // An age of 60 s becomes 600,000,000 units.
    std::uint64_t const age_ticks = static_cast<std::uint64_t>(age.count()) * 10'000'000;  // 100 ns units
    std::size_t removed = 0;
    // A `continue` in this loop still evaluates the condition, so it moves on to the next entry.
    do {
        // Folders and links (reparse points) stay, as on this machine.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        std::optional<std::string> const name = to_utf8_strict(reinterpret_cast<char16_t const*>(found.cFileName));
        if (!name || !is_temporary_name(*name)) continue;
        std::uint64_t const changed = ticks(found.ftLastWriteTime);
        // A write time in the future keeps the file; without that test the unsigned subtraction
        // would wrap to a huge age.
        if (changed > now || now - changed < age_ticks) continue;
        // A temporary that its writer still holds open cannot be deleted, however old, and is not
        // counted.
        if (::DeleteFileW((folder / found.cFileName).c_str())) ++removed;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

Status remove_file(std::filesystem::path const& path) {
    if (::DeleteFileW(path.c_str())) return {};
    return last_error();
}

bool append_to_file(std::filesystem::path const& path, std::string_view bytes, OpenWait) {
    // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND does. Opening never waits
    // on Windows (a pipe with no server fails at once), so `wait` changes nothing here.
    Handle h = open(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (!h) return false;
    ::DWORD written = 0;
    // One write and no loop: a second append after a partial one could land behind another
    // writer's bytes. Sizes beyond a DWORD are refused before the cast could cut them.
    return bytes.size() <= MAXDWORD && ::WriteFile(h.get(), bytes.data(), static_cast<::DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace base
