// Serving the largest page files against decoding their Brotli streams directly: what the lookup,
// the content sniffing and the response add on top of the decompression every request pays.
// Each run reports the serve time per request and "serve/raw", the ratio of the two.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include "src/app/embedded_assets.h"
#include "src/app/serve_app_asset.h"

namespace {

using Clock = std::chrono::steady_clock;

void decode_raw(app::EmbeddedAsset const& row, std::string& out) {
    std::size_t size = out.size();
    BrotliDecoderDecompress(row.data.size(), reinterpret_cast<std::uint8_t const*>(row.data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
}

void serve_vs_raw(benchmark::State& state, app::EmbeddedAsset const* row) {
    webview::AssetRequest const request{"GET", "http://finwhirl.localhost" + std::string(row->key),
                                        std::string(row->key)};
    std::string raw(row->plain_size, '\0');
    double serve_seconds = 0, raw_seconds = 0;
    for (auto _ : state) {
        auto const t0 = Clock::now();
        auto response = app::serve_app_asset(request);
        benchmark::DoNotOptimize(response.body.data());
        auto const t1 = Clock::now();
        decode_raw(*row, raw);
        benchmark::DoNotOptimize(raw.data());
        auto const t2 = Clock::now();
        double const serve = std::chrono::duration<double>(t1 - t0).count();
        serve_seconds += serve;
        raw_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(serve);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row->plain_size));
    state.counters["raw_us"] = benchmark::Counter(raw_seconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["serve/raw"] = raw_seconds > 0 ? serve_seconds / raw_seconds : 0;
}

// The three largest files of the table, registered by key.
int const registered = [] {
    std::vector<app::EmbeddedAsset const*> rows;
    for (auto const& row : app::EmbeddedAssetTable) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a->plain_size > b->plain_size; });
    rows.resize(std::min<std::size_t>(rows.size(), 3));
    for (auto const* row : rows)
        benchmark::RegisterBenchmark(("serve_vs_raw" + std::string(row->key)).c_str(), serve_vs_raw, row)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    return static_cast<int>(rows.size());
}();

}  // namespace
