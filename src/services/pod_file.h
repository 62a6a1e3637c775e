#pragma once
// Where pond.pod lives and its whole-file reads.
//
// Nothing here takes a lock: the pod commands call these while they hold POD_LOCK.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "src/services/pod_format.h"

namespace services {

// <user data>/assets-cache/v2, built anew at every call.
std::filesystem::path asset_cache_dir();
// asset_cache_dir()/"pond.pod".
std::filesystem::path pod_file_path();
// The whole pod file, or the operating-system error of the read.
base::Result<std::string> read_pod_file();
// Reads pond.pod and decrypts its table; an unreadable file gives "pod not found", otherwise the
// errors of parse_pod_toc. Never changes the file.
base::Result<std::vector<PodTocEntry>> load_pod_toc(KeyView key);

}  // namespace services
