#pragma once
// The shared record of the asset download batch a page is working through. Every window has its
// own page, so the host keeps one record for all of them and lets only one page at a time start a
// batch; a batch whose owner stops reporting for longer than batch_stale_after_ms is abandoned.
// Nothing here is written to disk.
//
// Thread-safe: each operation is one step under the record's own lock (a leaf lock).

#include <cstdint>
#include <string>

#include "platform/webview/app.h"

namespace services {

struct AssetBatch {
    bool running = false;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::string current;
    std::uint64_t at_ms = 0;  // last claim, set or end, milliseconds since 1970 (UTC)
};

inline constexpr std::uint64_t batch_stale_after_ms = 30'000;

// Wall-clock milliseconds since 1970 from the process clock; 0 for a clock before 1970.
std::uint64_t batch_now_ms();

// True when this caller now owns a new batch; false while a fresh batch is running.
bool batch_claim();
void batch_set(std::uint32_t done, std::uint32_t total, std::string current);
void batch_end();
// The record as it stands, after a stale running batch has been marked as not running.
AssetBatch batch_get();
// {"running","done","total","current","at_ms"}.
webview::Json batch_to_json(AssetBatch const& batch);

// Back to the state at process start. For tests.
void reset_asset_batch();

// Page commands.
void cmd_asset_batch_claim(webview::CommandCall& call);
void cmd_asset_batch_set(webview::CommandCall& call);
void cmd_asset_batch_end(webview::CommandCall& call);
void cmd_asset_batch_get(webview::CommandCall& call);

}  // namespace services
