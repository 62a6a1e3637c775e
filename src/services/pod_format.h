#pragma once
// The bytes of pond.pod, the encrypted asset container, and the routines that read and write its
// header and table of contents in an image held in memory. The file is a 64-byte header, a 3392-byte
// table of contents sealed with AES-256-GCM, and the slots the table points to; each slot is a
// 16-byte counter block and the asset in AES-256 counter mode, padded with filler to a multiple of
// 64 KiB.
//
// Nothing here takes a lock or keeps state: the pod commands call these while they hold POD_LOCK.
// All size arithmetic is 64-bit; the format's 32-bit fields are checked before they are written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "src/services/pod_cipher.h"
#include "src/services/secret_bytes.h"

namespace services {

inline constexpr char pod_magic[8] = {'F', 'I', 'N', 'P', 'O', 'D', '1', '\0'};
inline constexpr std::uint32_t pod_version = 1;
inline constexpr std::size_t pod_header_size = 64;
inline constexpr std::uint32_t pod_toc_len = 3392;
inline constexpr std::size_t pod_min_size = pod_header_size + pod_toc_len;  // 3456
inline constexpr std::size_t pod_toc_entry_size = 52;
inline constexpr std::size_t pod_toc_room = (pod_toc_len - 4) / pod_toc_entry_size;  // 65
inline constexpr std::size_t pod_toc_seal_cap = 64;
inline constexpr std::uint64_t pod_slot_align = 65536;
// The largest file the 32-bit offsets can describe: a slot may end at 4 GiB, no later.
inline constexpr std::uint64_t pod_size_limit = std::uint64_t{1} << 32;

struct PodTocEntry {
    Sha256 sha256{};
    std::uint64_t name_hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // ciphertext bytes, the IV not counted
    std::uint32_t capacity = 0;
    friend bool operator==(PodTocEntry const&, PodTocEntry const&) = default;
};

// FNV-1a, 64-bit, over the bytes of `name`.
std::uint64_t fnv1a64(std::string_view name);

// Bytes reserved for a slot of `slot_bytes` (IV plus ciphertext): rounded up to a multiple of
// 64 KiB. Fails when the result would not fit the format's 32-bit capacity field.
base::Result<std::uint32_t> slot_capacity(std::uint64_t slot_bytes);
// Checks that a slot of `capacity` bytes at file offset `offset` stays inside the 4 GiB the format
// can address, and gives the offset as the 32-bit value the table stores.
base::Result<std::uint32_t> slot_offset(std::uint64_t offset, std::uint64_t capacity);

// SplitMix64, the filler generator.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next();
};
// The filler seed for an asset: (name_hash << 1) ^ 0x2545f4914f6cdd1d ^ t, where t is the wall
// clock in nanoseconds since 1970 (0 before 1970).
std::uint64_t filler_seed(std::uint64_t name_hash, std::int64_t unix_ns);
// Fills `out` with the generator's output, each value least significant byte first.
void fill_filler(std::uint64_t seed, std::span<std::uint8_t> out);
// The same continuing `gen`: pieces of a multiple of 8 bytes, the last one of any length, give the
// filler of their lengths together.
void fill_filler(SplitMix64& gen, std::span<std::uint8_t> out);

// A fresh image: 3456 zero bytes (header and table area, no slots).
std::string new_pod_image();

// Decrypts the table of an image already in memory. Errors: "pod bad magic", "pod toc len
// mismatch", "pod toc decrypt failed", "pod toc truncated".
base::Result<std::vector<PodTocEntry>> parse_pod_toc(std::string_view image, KeyView key);
// The piece in which pod_slot_b64 reads, decrypts and encodes: a multiple of 3 (whole Base64
// groups), small enough to stay in the cache through all of it.
inline constexpr std::size_t pod_read_piece = 3 * 32 * 1024;

// Reads the pod's bytes at `offset` into `out`; gives the count, fewer only where the pod ends.
using PodSource = std::function<base::Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> out)>;
// A source over an image already in memory, which outlives it.
PodSource image_source(std::string_view image);

// The plain bytes of `entry`'s slot in a pod of `pod_size` bytes, in Base64, decrypted and encoded
// a piece at a time so the plain asset never exists whole. Fails with "pod slot out of range" when
// the IV and ciphertext reach past the pod's end (the capacity is not consulted) and with "pod slot
// sha mismatch" when the bytes do not hash to the entry's digest; the text made so far is wiped
// then. A failing source fails the same way it does.
base::Result<std::string> pod_slot_b64(PodSource const& source, std::uint64_t pod_size, KeyView key,
                                       PodTocEntry const& entry);
// Rewrites the header and table area of `image` (grown to 3456 bytes if shorter) for `entries`.
// More than 64 entries gives "pod toc overflow: {n} entries > cap 64" and leaves `image` alone.
// The reserved header bytes and everything after the table keep their contents.
base::Status seal_pod_toc(std::string& image, KeyView key, std::vector<PodTocEntry> const& entries);

}  // namespace services
