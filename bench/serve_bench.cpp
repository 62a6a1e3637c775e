// Serving every page file against decoding its Brotli stream directly: what the lookup, the content
// sniffing and the response add on top of the decompression every request pays. Both sides decode
// into a fresh buffer that is freed before the other side runs, and both check that the decode
// worked, so neither leaves the heap warmer or colder for the other. Rounds alternate the two, and
// which goes first, and each side's figure is its median round, so a busy machine's stalls weigh
// on neither.
//
// Prints, per file and over all files (the sum of the files' medians), the time per request of
// each and "serve/raw".
//
// Run: bench_serve_bench [rounds-scale] (default 1; 2 doubles every file's rounds).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <brotli/decode.h>

#include "src/app/embedded_assets.h"
#include "src/app/serve_app_asset.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every file gets enough rounds to decode about this many bytes on each side.
constexpr double bytes_per_file = 64.0 * 1024 * 1024;
constexpr int min_rounds = 20, max_rounds = 4000;

// The reference: a fresh buffer of the plain size, decoded into, checked, then freed.
bool decode_raw(app::EmbeddedAsset const& row) {
    std::string out(row.plain_size, '\0');
    std::size_t size = out.size();
    auto const r = BrotliDecoderDecompress(row.data.size(), reinterpret_cast<std::uint8_t const*>(row.data.data()),
                                           &size, reinterpret_cast<std::uint8_t*>(out.data()));
    return r == BROTLI_DECODER_RESULT_SUCCESS && size == row.plain_size;
}

bool serve(app::EmbeddedAsset const& row, webview::AssetRequest const& request) {
    auto const response = app::serve_app_asset(request);
    return response.status == 200 && response.body.size() == row.plain_size;
}

struct Totals {
    double serve_s = 0, raw_s = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double const scale = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 1.0;
    std::printf("%-34s %10s %7s %11s %11s %9s\n", "file", "bytes", "rounds", "serve_us", "raw_us", "serve/raw");
    Totals all;
    bool failed = false;
    for (auto const& row : app::EmbeddedAssetTable) {
        webview::AssetRequest const request{"GET", "http://finwhirl.localhost" + std::string(row.key),
                                            std::string(row.key)};
        double const want = bytes_per_file * scale / std::max<double>(1.0, static_cast<double>(row.plain_size));
        int const rounds = std::clamp(static_cast<int>(want), min_rounds, max_rounds);
        std::vector<double> served_s, raw_s;
        auto timed = [](auto&& op, std::vector<double>& into) {
            auto const t0 = Clock::now();
            bool const ok = op();
            into.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            return ok;
        };
        for (int i = 0; i < rounds && !failed; ++i) {
            auto const do_serve = [&] { return timed([&] { return serve(row, request); }, served_s); };
            auto const do_raw = [&] { return timed([&] { return decode_raw(row); }, raw_s); };
            bool const ok = i % 2 == 0 ? do_serve() && do_raw() : do_raw() && do_serve();
            if (!ok) {
                std::fprintf(stderr, "%s: serving or the raw decode failed\n", std::string(row.key).c_str());
                failed = true;
            }
        }
        if (failed) break;
        Totals const t{median(served_s), median(raw_s)};
        all.serve_s += t.serve_s;
        all.raw_s += t.raw_s;
        std::printf("%-34s %10zu %7d %11.1f %11.1f %9.2f\n", std::string(row.key).c_str(), row.plain_size, rounds,
                    t.serve_s * 1e6, t.raw_s * 1e6, t.raw_s > 0 ? t.serve_s / t.raw_s : 0.0);
    }
    std::size_t total_bytes = 0;
    for (auto const& row : app::EmbeddedAssetTable) total_bytes += row.plain_size;
    std::string const label = "all " + std::to_string(app::EmbeddedAssetTable.size()) + " files (sum of medians)";
    std::printf("%-34s %10zu %7s %11.1f %11.1f %9.2f\n", label.c_str(), total_bytes, "", all.serve_s * 1e6,
                all.raw_s * 1e6, all.raw_s > 0 ? all.serve_s / all.raw_s : 0.0);
    return failed ? 1 : 0;
}
