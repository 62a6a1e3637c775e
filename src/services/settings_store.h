#pragma once
// The pages' settings file and pond backups: JSON texts the host stores without reading them.
// settings.json lives in the user-data folder; backups are <stem>.pond files in the product
// folder's "backup" folder, of which at most five are kept after each save. Every file is written
// owner-only and atomically (platform/base/file.h) and then handed to harden_once.
//
// Event-loop thread: the commands run one at a time there, so no lock guards these files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/webview/app.h"

namespace services {

inline constexpr std::size_t kept_backups = 5;

std::filesystem::path settings_path();
// Documents\Finwhirl\backup, created (with its parents) on every call; a failure to create it is
// ignored, and the write that follows reports it.
std::filesystem::path backup_dir();

// The file stem for a backup name: each Unicode letter or digit (Alphabetic, or general category
// Nd, Nl, No), "-", "." and "_" stays, every other character becomes one "_". A stem whose part
// before the first "." is a Windows device name (CON, NUL, COM1, ...) gets a "_" in front, so the
// file can never open a device.
std::string sanitize_backup_name(std::string_view name);
// The backup file names in `dir` (valid UTF-8, at least 5 bytes, ending ".pond"; files and folders
// alike), in listing order. Fails when the folder cannot be listed.
base::Result<std::vector<std::string>> backup_file_names(std::filesystem::path const& dir);

// The settings text; nullopt when there is no settings file. A file that exists but cannot be read
// as UTF-8 text fails with the error's text.
base::Result<std::optional<std::string>> settings_read();
// Fails with "settings dir: {}" or "settings write: {}".
base::Status settings_write(std::string_view json);
// Writes the backup, prunes to the five greatest names (never the one just written) and answers
// the full path written.
base::Result<std::string> pond_backup_save(std::string_view name, std::string_view json);
// Backup file names, greatest first; empty when the folder cannot be listed.
std::vector<std::string> pond_backup_list();
base::Result<std::string> pond_backup_read(std::string_view name);

// Page commands.
void cmd_settings_read(webview::CommandCall& call);
void cmd_settings_write(webview::CommandCall& call);
void cmd_pond_backup_save(webview::CommandCall& call);
void cmd_pond_backup_list(webview::CommandCall& call);
void cmd_pond_backup_read(webview::CommandCall& call);

}  // namespace services
