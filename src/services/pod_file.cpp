#include "src/services/pod_file.h"

#include "platform/base/file.h"
#include "src/common/directories.h"

namespace services {

std::filesystem::path asset_cache_dir() { return common::user_data_dir() / "assets-cache" / "v2"; }

std::filesystem::path pod_file_path() { return asset_cache_dir() / "pond.pod"; }

base::Result<std::string> read_pod_file() { return base::read_file(pod_file_path()); }

base::Result<std::vector<PodTocEntry>> load_pod_toc(KeyView key) {
    auto file = read_pod_file();
    if (!file) return base::make_error("pod not found");
    return parse_pod_toc(*file, key);
}

}  // namespace services
