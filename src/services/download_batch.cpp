#include "src/services/download_batch.h"

#include <mutex>
#include <utility>

#include "platform/base/clock.h"
#include "src/common/command_args.h"

namespace services {

namespace {

struct BatchState {
    std::mutex lock;
    AssetBatch record;
};

BatchState ASSET_BATCH;

// Age against the wall clock; a clock set back below at_ms counts as age 0, so the batch stays fresh.
bool is_fresh(AssetBatch const& b, std::uint64_t now) {
    // The test also prevents unsigned wrap-around: with at_ms 5000 and now 4000 the plain
    // difference would be enormous. An age of exactly 30000 is still fresh.
    std::uint64_t const age = now > b.at_ms ? now - b.at_ms : 0;
    return age <= batch_stale_after_ms;
}

}  // namespace

std::uint64_t batch_now_ms() {
    std::int64_t const ns = base::clock().unix_ns();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns) / 1'000'000;
}

bool batch_claim() {
    std::uint64_t const now = batch_now_ms();
    std::lock_guard lk(ASSET_BATCH.lock);
    AssetBatch& b = ASSET_BATCH.record;
    if (b.running && is_fresh(b, now)) return false;
    // Test and overwrite happen under one lock, so of two pages claiming together one gets false.
    // The old progress is cleared.
    b = AssetBatch{true, 0, 0, {}, now};
    return true;
}

void batch_set(std::uint32_t done, std::uint32_t total, std::string current) {
    std::uint64_t const now = batch_now_ms();
    std::lock_guard lk(ASSET_BATCH.lock);
    ASSET_BATCH.record = AssetBatch{true, done, total, std::move(current), now};
}

void batch_end() {
    std::uint64_t const now = batch_now_ms();
    std::lock_guard lk(ASSET_BATCH.lock);
    // done, total and current stay, so a reader can still see how far the batch got.
    ASSET_BATCH.record.running = false;
    ASSET_BATCH.record.at_ms = now;
}

AssetBatch batch_get() {
    std::uint64_t const now = batch_now_ms();
    std::lock_guard lk(ASSET_BATCH.lock);
    AssetBatch& b = ASSET_BATCH.record;
    // The change is stored, not just reported, so the batch stays ended until a new claim or set.
    if (b.running && !is_fresh(b, now)) b.running = false;
    return b;
}

webview::Json batch_to_json(AssetBatch const& b) {
    return webview::Json{{"running", b.running},
                         {"done", b.done},
                         {"total", b.total},
                         {"current", b.current},
                         {"at_ms", b.at_ms}};
}

void reset_asset_batch() {
    std::lock_guard lk(ASSET_BATCH.lock);
    ASSET_BATCH.record = AssetBatch{};
}

void cmd_asset_batch_claim(webview::CommandCall& call) { call.responder.resolve(batch_claim()); }

void cmd_asset_batch_set(webview::CommandCall& call) {
    // All three are read before the record is touched, so a bad argument changes nothing.
    auto done = common::arg_u32(call, "done");
    if (!done) return;
    auto total = common::arg_u32(call, "total");
    if (!total) return;
    auto current = common::arg_text(call, "current");
    if (!current) return;
    batch_set(*done, *total, std::move(*current));
    call.responder.resolve(nullptr);
}

void cmd_asset_batch_end(webview::CommandCall& call) {
    batch_end();
    call.responder.resolve(nullptr);
}

void cmd_asset_batch_get(webview::CommandCall& call) { call.responder.resolve(batch_to_json(batch_get())); }

}  // namespace services
