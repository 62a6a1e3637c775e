#include "src/services/stale_temporaries.h"

#include "platform/base/file.h"
#include "src/services/pod_file.h"
#include "src/services/settings_store.h"

namespace services {

void sweep_store_temporaries() {
    for (auto const& folder : {settings_path().parent_path(), backup_dir(), asset_cache_dir()})
        base::remove_stale_temporaries(folder, stale_temporary_age);
}

}  // namespace services
