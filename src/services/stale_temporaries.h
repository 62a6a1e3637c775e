#pragma once
// Temporary files that killed writes left behind in the folders where the pages' files are
// written (settings, backups, the asset cache), swept at start. Another process of ours may be
// writing in the same folder at that moment: only files untouched for stale_temporary_age go,
// far longer than any write takes.

#include <chrono>

namespace services {

inline constexpr std::chrono::hours stale_temporary_age{1};

void sweep_store_temporaries();

}  // namespace services
