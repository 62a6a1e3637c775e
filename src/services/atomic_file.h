#pragma once
// Whole-file reads and crash-safe whole-file writes for the files the pages keep (settings,
// backups, pods, keys). A write goes to an owner-only temporary file in the target's folder, is
// flushed to disk, then renamed over the target, so a crash or a full disk leaves either the old
// file or the new one, never a torn mix, and the file is never readable by others, not even briefly.
//
// Thread-safe (no shared state). Error texts are "{system message} (os error {code})", code = errno.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace services {

// "{system message} (os error {code})" for an errno value.
std::string os_error_text(int code);
// An Error with `code` and its os_error_text.
base::Error os_error(int code);
// True when `e` says the file does not exist: it is missing, or a folder on its path is missing or
// is a file (ENOENT, ENOTDIR; on Windows the file- and path-not-found errors).
bool is_not_found(base::Error const& e);

// Reads the whole file. Fails with the OS error (ENOENT when missing, EISDIR for a folder).
base::Result<std::string> read_file(std::filesystem::path const& path);

// The text of a UTF-8 file: as read_file, and content that is not valid UTF-8 fails with
// not_utf8_text.
inline constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";
base::Result<std::string> read_text_file(std::filesystem::path const& path);

// Replaces (or creates) `path` with `bytes`, mode 0600. The folder must exist. On failure the old
// file, if any, is untouched and no temporary file stays behind.
base::Status write_file_atomic(std::filesystem::path const& path, std::string_view bytes);

}  // namespace services
