#pragma once
// Whole-file reads, crash-safe whole-file writes (also in pieces, for large files), reads at
// offsets, file removal and log appends. A write goes to
// an owner-only temporary file in the target's folder, is flushed to disk, then renamed over the
// target, so a crash or a full disk leaves either the old file or the new one, never a torn mix,
// and the file is never readable by others, not even briefly. (On Windows: a temporary file with
// an owner-only security descriptor, FlushFileBuffers, then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.)
//
// Thread-safe (no shared state; one FileReader or AtomicFileWriter per thread). Error texts are os_error_text (platform/base/os_error.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"

namespace base {

// Paths from and to the host's UTF-8 text. Here a path is its bytes; on Windows it is UTF-16,
// which std::filesystem would otherwise convert through the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(std::filesystem::path const& path);  // invalid parts become U+FFFD
std::optional<std::string> path_to_utf8_strict(std::filesystem::path const& path);  // nullopt when not well-formed

// Reads the whole file. Fails with the OS error (ENOENT when missing, EISDIR for a folder).
Result<std::string> read_file(std::filesystem::path const& path);

// The text of a UTF-8 file: as read_file, and content that is not valid UTF-8 fails with
// not_utf8_text.
inline constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";
Result<std::string> read_text_file(std::filesystem::path const& path);

// A file read piece by piece at offsets, open while the object lives, for files too large to
// want whole in memory.
class FileReader {
public:
    // Fails with the OS error, as read_file.
    static Result<FileReader> open(std::filesystem::path const& path);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    FileReader(FileReader const&) = delete;
    FileReader& operator=(FileReader const&) = delete;
    ~FileReader();

    // The file's size when it was opened; 0 for what is not a regular file.
    std::uint64_t size() const { return m_size; }
    // Fills `out` from `offset` on; gives the bytes read, fewer only where the file ends.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    FileReader(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_size(size) {}
    std::intptr_t m_handle = -1;
    std::uint64_t m_size = 0;
};

// The crash-safe replacement of write_file_atomic, written in pieces at offsets: the same
// owner-only temporary file, flushed and renamed over the target by commit(). Meanwhile the disk
// may start on what is already written, so the flush at the end has less left to wait for.
// Dropped without a successful commit, the temporary file goes and the target stays as it was.
class AtomicFileWriter {
public:
    // Creates the temporary file beside `path`; the folder must exist.
    static Result<AtomicFileWriter> create(std::filesystem::path const& path);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(AtomicFileWriter const&) = delete;
    AtomicFileWriter& operator=(AtomicFileWriter const&) = delete;
    ~AtomicFileWriter();

    // Writes `bytes` at `offset`; a gap left before it reads as zeros.
    Status write_at(std::uint64_t offset, std::span<std::uint8_t const> bytes);
    // Lets the disk start writing what was written so far, without waiting for it. (On Windows:
    // nothing; the flush in commit writes it all.)
    void start_writeback();
    // Flushes the file to disk and renames it over the target. Once; the writer is done after it.
    Status commit();

private:
    AtomicFileWriter(std::intptr_t handle, std::filesystem::path target, std::filesystem::path temporary)
        : m_handle(handle), m_target(std::move(target)), m_temporary(std::move(temporary)) {}
    std::intptr_t m_handle = -1;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;  // empty once renamed or removed
};

// Replaces (or creates) `path` with `bytes`, mode 0600. The folder must exist. On failure the old
// file, if any, is untouched and no temporary file stays behind.
Status write_file_atomic(std::filesystem::path const& path, std::string_view bytes);

// write_file_atomic's temporary files, on both systems: ".tmp-" and six letters or digits.
inline constexpr std::string_view temporary_prefix = ".tmp-";
inline constexpr std::size_t temporary_random_letters = 6;
bool is_temporary_name(std::string_view name);

// Removes from `folder` (not below it) the temporary files write_file_atomic left there when its
// process was killed before the rename: regular files of its naming untouched for at least `age`.
// A younger one may be another process's write in progress and stays, as do links, folders and
// every other name. Best effort: what cannot be listed or removed stays. Answers how many went.
// (On Windows: FindFirstFileW over the folder, the same naming and age.)
std::size_t remove_stale_temporaries(std::filesystem::path const& folder, std::chrono::seconds age);

// Deletes the file `path`; a folder of that name is refused and stays (as DeleteFileW does).
// Fails with the OS error; is_not_found tells a file that was already gone.
Status remove_file(std::filesystem::path const& path);

// Whether opening a file for appending may wait (a pipe with no reader would block the open).
enum class OpenWait { Allowed, Never };

// Appends `bytes` to `path` (created, mode 0644, when missing) in one write, so a second process
// appending to the same file never splits it. Best effort: false when it cannot be opened or
// written whole.
bool append_to_file(std::filesystem::path const& path, std::string_view bytes, OpenWait wait = OpenWait::Allowed);

}  // namespace base
