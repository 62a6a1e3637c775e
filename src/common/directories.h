#pragma once
// Where the host's files live: the Documents directory (product directory Documents\Finwhirl with
// backups and flag files), the user-data directory (settings, asset cache) and the log directory.
// Nothing here fails: every rule ends in a usable path.

#include <filesystem>

namespace common {

std::filesystem::path documents_dir();
// Documents joined with "Finwhirl"; not created here.
std::filesystem::path product_dir();
// Thread-safe; computed afresh at each call; may create directories (errors ignored).
std::filesystem::path user_data_dir();
std::filesystem::path choose_log_dir();
// The process-wide log directory, settled by choose_log_dir on first read.
std::filesystem::path const& log_dir();

}  // namespace common
