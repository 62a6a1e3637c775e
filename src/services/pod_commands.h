#pragma once
// The page commands of the encrypted asset cache: store an asset the page encrypted under the
// content key in pond.pod, give it back decrypted, answer questions about the cache, empty it, and
// keep the page's own _meta.json beside it.
//
// Thread-safe. Every pod command holds POD_LOCK for its whole run, so one command's read, change
// and write of pond.pod is a single step for all others. Inside it a command takes the ASSET_KEY
// lock (content_key.h) and the hardening lock (harden.h), one at a time and briefly; never the
// other way round. The _meta.json commands take no lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/webview/app.h"

namespace services {

// Non-empty parts separated by '/', none empty, "." or "..", made of ASCII letters, digits, '.',
// '_' and '-'.
bool valid_asset_name(std::string_view name);

struct PodHealth {
    bool exists = false;
    std::uint32_t entries = 0;
    bool keyed = false;
};

// A put moves the page's bytes in pieces of this size: a multiple of 3 (whole Base64 groups) and of
// 8 (whole filler values), small enough to stay in the cache from the decoder to the write.
inline constexpr std::size_t pod_put_piece = 3 * 64 * 1024;

// The work of each command; results are the command's answer, errors its rejection text.
base::Status asset_pod_put(std::string_view name, std::string_view expected_sha, std::string_view data_b64);
// The plain asset in Base64, or nullopt when the pod holds no asset of that name.
base::Result<std::optional<std::string>> asset_pod_plain(std::string_view name);
base::Result<bool> asset_pod_has(std::string_view name);
PodHealth asset_pod_health();
base::Status asset_pod_clear();
base::Status asset_cache_wipe();
base::Status asset_meta_write(std::string_view json);
// The text of _meta.json, or nullopt when there is none.
base::Result<std::optional<std::string>> asset_meta_read();

// Page commands "asset_pod_put" ("name", "expectedSha", "dataB64"), "asset_pod_plain" ("name"),
// "asset_pod_has" ("name"), "asset_pod_health", "asset_pod_clear", "asset_cache_wipe",
// "asset_meta_write" ("json"), "asset_meta_read".
void cmd_asset_pod_put(webview::CommandCall& call);
void cmd_asset_pod_plain(webview::CommandCall& call);
void cmd_asset_pod_has(webview::CommandCall& call);
void cmd_asset_pod_health(webview::CommandCall& call);
void cmd_asset_pod_clear(webview::CommandCall& call);
void cmd_asset_cache_wipe(webview::CommandCall& call);
void cmd_asset_meta_write(webview::CommandCall& call);
void cmd_asset_meta_read(webview::CommandCall& call);

}  // namespace services
