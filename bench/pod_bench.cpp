// Asset pod throughput by the wall clock (fsync waits included): a put and a plain read of one asset
// at 64 KiB, 1 MiB and 8 MiB, beside the bare cipher work on the same bytes (AES-256 counter mode
// and SHA-256 straight through OpenSSL), and the same bytes through each stage a put or a plain
// read goes through, in the host's pieces as the commands run them (Base64 in, pod read, the
// host's crypto, the atomic write with fsync, Base64 out), so the gap to the reference can be
// placed. Times are medians over the rounds.
//
// Run: bench_pod_bench [rounds] (default 15).

#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "src/services/base64.h"
#include "src/services/content_key.h"
#include "src/services/harden.h"
#include "src/services/pod_commands.h"
#include "src/services/pod_cipher.h"
#include "src/services/pod_file.h"
#include "src/services/pod_format.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 32> bench_key = {7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7, 7, 7, 8,
                                                    7, 9, 8, 0, 8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 8, 6};
constexpr std::size_t sizes[] = {64 << 10, 1 << 20, 8 << 20};

// A throw-away user-data folder with the key set; removed at the end.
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

// The put's input: IV and ciphertext of the plain bytes, in Base64, and the plain bytes' digest.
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

// Median wall-clock seconds of `rounds` calls; a failing `op` ends the run with its error.
double median_s(int rounds, std::function<base::Status()> const& op) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        auto const t0 = Clock::now();
        if (auto st = op(); !st) {
            std::fprintf(stderr, "failed: %s\n", st.error().message.c_str());
            std::exit(1);
        }
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

base::Status check(bool ok, char const* what) { return ok ? base::Status{} : base::Status(base::make_error(what)); }

// The reference: AES-256-CTR over the bytes into a fresh buffer, then SHA-256 of the result.
base::Status raw_ctr_sha(Bytes const& in) {
    Bytes out(in.size());
    std::array<std::uint8_t, 16> iv{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, bench_key.data(), iv.data()) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    std::array<std::uint8_t, 32> digest{};
    unsigned int n = 0;
    return check(ok && EVP_Digest(out.data(), out.size(), digest.data(), &n, EVP_sha256(), nullptr) == 1, "OpenSSL");
}

double mb_s(std::size_t bytes, double s) { return s > 0 ? bytes / s / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv) {
    int const rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    std::printf("wall clock, median of %d; MB/s of asset bytes; put/raw and plain/raw are throughput ratios\n", rounds);
    std::printf("%8s %9s %9s %9s %9s %9s %9s %8s %8s\n", "size", "put_ms", "plain_ms", "raw_ms", "put_MB/s",
                "plain_MB/s", "raw_MB/s", "put/raw", "plain/raw");
    struct Stages {
        double b64_in, pod_read, crypto, write, b64_out;
    };
    std::vector<Stages> stages;
    for (std::size_t size : sizes) {
        BenchHome home;  // a fresh pod holding only this asset
        Asset const a = make_asset(size, static_cast<std::uint8_t>(size >> 10));
        double const put = median_s(rounds, [&] { return services::asset_pod_put("bench/asset", a.sha, a.data_b64); });
        double const plain = median_s(rounds, [&] {
            auto r = services::asset_pod_plain("bench/asset");
            if (!r) return base::Status(r.error());
            return check(r->has_value(), "the asset is not in the pod");
        });
        double const raw = median_s(rounds, [&] { return raw_ctr_sha(a.plain); });
        std::printf("%8zu %9.2f %9.2f %9.2f %9.0f %9.0f %9.0f %8.3f %8.3f\n", size, put * 1e3, plain * 1e3, raw * 1e3,
                    mb_s(size, put), mb_s(size, plain), mb_s(size, raw), raw / put, raw / plain);

        // The stages on the same bytes, each in the pieces the commands use.
        auto const image = services::read_pod_file();
        if (!image) {
            std::fprintf(stderr, "the pod cannot be read: %s\n", image.error().message.c_str());
            return 1;
        }
        std::uint64_t const pod_size = image->size();
        auto const pod_bytes = services::byte_view(*image);
        Bytes piece(services::pod_put_piece);
        std::array<std::uint8_t, 16> iv{};
        Stages s;
        s.b64_in = median_s(rounds, [&] {
            auto n = services::base64_decoded_size(a.data_b64);
            if (!n) return base::Status(n.error());
            for (std::size_t at = 0; at < *n; at += piece.size()) {
                std::span<std::uint8_t> const out(piece.data(), std::min(piece.size(), *n - at));
                if (auto st = services::base64_decode_piece(a.data_b64, at, out); !st) return st;
            }
            return base::Status{};
        });
        s.pod_read = median_s(rounds, [&] {
            auto file = base::FileReader::open(services::pod_file_path());
            if (!file) return base::Status(file.error());
            for (std::uint64_t at = 0; at < pod_size; at += services::pod_read_piece) {
                auto got = file->read_at(at, std::span<std::uint8_t>(piece.data(), services::pod_read_piece));
                if (!got) return base::Status(got.error());
            }
            return base::Status{};
        });
        s.crypto = median_s(rounds, [&] {
            services::CtrPlainDigest digest;
            if (auto st = digest.start(services::KeyView(bench_key), iv); !st) return st;
            for (std::size_t at = 0; at < size; at += piece.size())
                if (auto st = digest.add(services::ByteView(a.plain).subspan(at, std::min(piece.size(), size - at))); !st)
                    return st;
            return check(bool(digest.finish()), "crypto");
        });
        s.write = median_s(rounds, [&] {
            auto out = base::AtomicFileWriter::create(services::pod_file_path());
            if (!out) return base::Status(out.error());
            for (std::uint64_t at = 0; at < pod_size; at += piece.size()) {
                std::size_t const n = std::min<std::uint64_t>(piece.size(), pod_size - at);
                if (auto st = out->write_at(at, pod_bytes.subspan(at, n)); !st) return st;
                if (at % (2 << 20) == 0) out->start_writeback();
            }
            return out->commit();
        });
        s.b64_out = median_s(rounds, [&] {
            std::string text;
            text.reserve(services::base64_encoded_size(size));
            for (std::size_t at = 0; at < size; at += services::pod_read_piece)
                services::base64_encode_append(std::span<std::uint8_t const>(a.plain).subspan(at, std::min(services::pod_read_piece, size - at)),
                                               text);
            return check(!text.empty(), "Base64 encode");
        });
        stages.push_back(s);
    }
    std::printf("\nstages in ms, in the commands' pieces (pod read and write of the whole pod holding the one asset):\n");
    std::printf("%8s %9s %9s %9s %9s %9s\n", "size", "b64_in", "pod_read", "crypto", "write+fsync", "b64_out");
    for (std::size_t i = 0; i < stages.size(); ++i)
        std::printf("%8zu %9.2f %9.2f %9.2f %11.2f %9.2f\n", sizes[i], stages[i].b64_in * 1e3, stages[i].pod_read * 1e3,
                    stages[i].crypto * 1e3, stages[i].write * 1e3, stages[i].b64_out * 1e3);
    return 0;
}
