// Asset pod throughput: a put and a plain read against the bare cost of the same cipher work (AES-256
// counter mode and SHA-256 through OpenSSL), and the time of a put as the pod fills up. A put reads
// and rewrites the whole pod (flushed to disk), so its time grows with the pod, not with the asset.
//
// Run: build with -DFW_BENCH=ON, then build-<you>/bench/bench_pod_bench.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "src/services/base64.h"
#include "src/services/content_key.h"
#include "src/services/harden.h"
#include "src/services/pod_commands.h"
#include "src/services/pod_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One constant serves both sides: make_asset encrypts the slots with it and BenchHome installs it,
// so the pod calls work under the key that sealed their data.
constexpr std::array<std::uint8_t, 32> bench_key = {7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7, 7, 7, 8,
                                                    7, 9, 8, 0, 8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 8, 6};

// A throw-away user-data folder with the key set; removed when the benchmark ends.
struct BenchHome {
    std::filesystem::path root;
    BenchHome() {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/fw-pod-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::setenv("FINWHIRL_USERDATA_DIR", root.c_str(), 1);
        ::setenv("FINWHIRL_SIM_PROTECT_DIR", (root / "protect").c_str(), 1);
        (void)services::asset_set_key(services::base64_encode(bench_key));
    }
    // The folder goes last: until then the environment still points at it, and the wait and the
    // key clearing run before it disappears.
    ~BenchHome() {
        (void)services::wait_hardening_idle(60'000);
        (void)services::asset_key_clear();
        // With an error code remove_all reports a failure instead of throwing, and a throw from a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One prepared input. data_b64 is the Base64 of a 16-byte IV followed by the ciphertext, while sha
// is the lower-case hex SHA-256 of the plain bytes, not of the slot.
struct Asset {
    Bytes plain;
    std::string data_b64;
    std::string sha;
};

// The seed picks both the content and the IV, so equal arguments give an identical asset on each
// run.
Asset make_asset(std::size_t size, std::uint8_t seed) {
    Asset a;
    a.plain.resize(size);
    // The cast wraps modulo 256: seed 2 gives 2, 15, 28 and so on, and the pattern repeats after
    // 256 bytes because 13 is odd.
    for (std::size_t i = 0; i < size; ++i) a.plain[i] = static_cast<std::uint8_t>(seed + i * 13);
    std::array<std::uint8_t, 16> iv{};
    iv[0] = seed;
    Bytes slot(iv.begin(), iv.end());
    // Counter mode adds no padding, so the ciphertext has the length of the plain text and the
    // slot needs just 16 bytes more for the IV.
    slot.resize(16 + size);
    (void)services::aes256_ctr(services::KeyView(bench_key), iv, a.plain, std::span<std::uint8_t>(slot.data() + 16, size));
    a.data_b64 = services::base64_encode(slot);
    a.sha = services::hex_lower(services::sha256(a.plain));
    return a;
}

// The baseline for the pod runs. The context is created inside the loop, so its set-up cost is
// part of the measured time.
void BM_RawCtrAndSha256(benchmark::State& state) {
    auto const size = static_cast<std::size_t>(state.range(0));
    Asset const a = make_asset(size, 1);
    Bytes out(size);
    std::array<std::uint8_t, 16> iv{};
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, bench_key.data(), iv.data());
        // The length parameter is an int; the largest registered size, 8 MiB, fits. A counter-mode
        // update writes its full output at once, so no final call is needed.
        EVP_EncryptUpdate(ctx, out.data(), &len, a.plain.data(), static_cast<int>(size));
        EVP_CIPHER_CTX_free(ctx);
        std::array<std::uint8_t, 32> digest{};
        unsigned int n = 0;
        EVP_Digest(out.data(), size, digest.data(), &n, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The asset is built before the loop, which leaves encryption and Base64 encoding of the input out
// of the time. All iterations put the same name.
void BM_PodPut(benchmark::State& state) {
    BenchHome home;
    Asset const a = make_asset(static_cast<std::size_t>(state.range(0)), 2);
    for (auto _ : state) {
        auto st = services::asset_pod_put("bench/asset", a.sha, a.data_b64);
        if (!st) state.SkipWithError(st.error().message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_PodPlain(benchmark::State& state) {
    BenchHome home;
    Asset const a = make_asset(static_cast<std::size_t>(state.range(0)), 3);
    // The pod is filled outside the timed loop. A failure has to be reported with SkipWithError
    // before returning, because the loop is then not entered.
    if (auto st = services::asset_pod_put("bench/asset", a.sha, a.data_b64); !st) {
        state.SkipWithError(st.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto r = services::asset_pod_plain("bench/asset");
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// One 64 KiB put into a pod that already holds range(0) assets of 256 KiB each.
void BM_PodPutAsPodGrows(benchmark::State& state) {
    BenchHome home;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // The registered arguments reach 63, so i runs from 0 to 62 at most and the narrowing cast
        // keeps the filler seeds distinct.
        Asset const filler = make_asset(256 * 1024, static_cast<std::uint8_t>(i));
        if (auto st = services::asset_pod_put("fill/" + std::to_string(i), filler.sha, filler.data_b64); !st) {
            state.SkipWithError(st.error().message.c_str());
            return;
        }
    }
    // 65,536 - 16 = 65,520 plain bytes, which with the 16-byte IV make a slot of exactly 64 KiB.
    Asset const a = make_asset(64 * 1024 - 16, 9);
    for (auto _ : state) {
        auto st = services::asset_pod_put("bench/asset", a.sha, a.data_b64);
        if (!st) state.SkipWithError(st.error().message.c_str());
    }
    // Read after the loop, so the size includes the measured asset as well as the fillers.
    state.counters["pod_bytes"] = static_cast<double>(std::filesystem::file_size(services::pod_file_path()));
}

// 64 KiB, 1 MiB and 8 MiB. The next two benchmarks use the same sizes, so their byte rates can be
// compared with this one directly.
BENCHMARK(BM_RawCtrAndSha256)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_PodPut)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PodPlain)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
// The fillers add up to 0, 2, 8 and 15.75 MiB of plain data.
BENCHMARK(BM_PodPutAsPodGrows)->Arg(0)->Arg(8)->Arg(32)->Arg(63)->Unit(benchmark::kMillisecond);

}  // namespace
