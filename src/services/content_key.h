#pragma once
// The content key: the 32-byte AES-256 key under which the pages' assets are encrypted. The page
// hands it over ("asset_set_key"); the host keeps it in memory (ASSET_KEY) for the pod commands and
// a copy in key.bin protected for the current Windows user, from which a later run loads it
// ("asset_load_key").
//
// Thread-safe. ASSET_KEY has its own lock, held only to copy, store or clear the bytes; where the
// pod lock is needed too it is taken first (see pod_commands.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/base/result.h"
#include "platform/webview/app.h"
#include "src/services/secret_bytes.h"

namespace services {

// A copy of the key that wipes itself when it goes.
struct ContentKey {
    std::array<std::uint8_t, 32> bytes{};
    ContentKey() = default;
    ContentKey(ContentKey const&) = default;
    ContentKey& operator=(ContentKey const&) = default;
    ~ContentKey() { secure_zero(bytes.data(), bytes.size()); }
    KeyView view() const { return KeyView(bytes); }
};

// asset_cache_dir()/"key.bin", built anew at every call.
std::filesystem::path key_file_path();

// A copy of the key in memory, or "asset key not set".
base::Result<ContentKey> asset_key();

// Wipes the key in memory, then deletes pond.pod ("pod clear: {}" on failure, key.bin then stays)
// and key.bin ("key clear: {}"). Called by the pod commands with POD_LOCK held.
base::Status clear_pod_and_key();

// The work of the three key commands; each returns the command's answer or its rejection text.
// A key that is set in memory but cannot be saved to key.bin fails with "asset key not saved: {}",
// and any older key.bin is removed so a later run cannot load a stale key.
base::Status asset_set_key(std::string_view key_b64);
base::Result<bool> asset_load_key();
base::Status asset_key_clear();

// Page commands "asset_set_key" ("keyB64"), "asset_load_key", "asset_key_clear".
void cmd_asset_set_key(webview::CommandCall& call);
void cmd_asset_load_key(webview::CommandCall& call);
void cmd_asset_key_clear(webview::CommandCall& call);

}  // namespace services
