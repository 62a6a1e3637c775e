#include "src/services/pod_format.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/base/cipher.h"
#include "src/services/base64.h"

namespace services {

namespace {

// The label in front of the key and plain table when the table's nonce is derived. Exactly 19 bytes;
// changing it changes every nonce written from then on (readers take the nonce from the header).
constexpr char toc_nonce_label[] = "finwhirl pod toc v1";
// sizeof also counts the closing zero, which is not hashed, hence the minus one here and in
// seal_pod_toc.
static_assert(sizeof(toc_nonce_label) - 1 == 19);

// Little-endian, written byte by byte, so neither alignment nor the host's byte order matters:
// 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The reverse of put_u32: it starts at the highest byte and shifts it up as the lower ones are
// added.
std::uint32_t get_u32(std::uint8_t const* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get_u64(std::uint8_t const* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Offsets in the header.
constexpr std::size_t off_version = 8;
constexpr std::size_t off_toc_len = 12;
// The nonce takes bytes 16 to 27, right up to the tag at 28. Moving an offset makes existing pods
// unreadable.
constexpr std::size_t off_nonce = 16;
constexpr std::size_t off_tag = 28;

}  // namespace

// 64-bit FNV-1a, case-sensitive, with multiplication wrapping at 2^64. The table stores this hash
// in place of the name, so any change here leaves existing entries impossible to find.
std::uint64_t fnv1a64(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned, so a byte such as 0xE9 is not sign-extended and touches only the low eight bits in
    // the XOR.
    for (unsigned char c : name) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

base::Result<std::uint32_t> slot_capacity(std::uint64_t slot_bytes) {
    // Holding back one alignment unit keeps the rounded result below pod_size_limit.
    if (slot_bytes > pod_size_limit - pod_slot_align)
        return base::make_error("asset too large for the pod: " + std::to_string(slot_bytes) + " slot bytes");
    // Rounds up to a multiple of pod_slot_align, which must be a power of two for the mask to
    // work. With an alignment of 16, 17 would become 32 and 32 would stay 32.
    std::uint64_t const cap = (slot_bytes + pod_slot_align - 1) & ~(pod_slot_align - 1);
    return static_cast<std::uint32_t>(cap);
}

base::Result<std::uint32_t> slot_offset(std::uint64_t offset, std::uint64_t capacity) {
    // Compares by subtraction, so an enormous capacity cannot wrap the sum and slip through.
    if (offset > pod_size_limit || capacity > pod_size_limit - offset)
        return base::make_error("pod would pass 4 GiB: slot at " + std::to_string(offset) + " of " +
                                std::to_string(capacity) + " bytes");
    // The end of a slot may reach the limit, but its start must also fit the table's 32-bit field.
    if (offset > UINT32_MAX) return base::make_error("pod would pass 4 GiB: slot at " + std::to_string(offset));
    return static_cast<std::uint32_t>(offset);
}

// Steps the state by a fixed odd constant, then mixes a copy of it. The same seed repeats the same
// sequence; it is meant for filler, not for keys or nonces.
std::uint64_t SplitMix64::next() {
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Mixes name and time, so rewriting an asset later gives different filler. A clock before 1970
// counts as 0.
std::uint64_t filler_seed(std::uint64_t name_hash, std::int64_t unix_ns) {
    std::uint64_t const t = unix_ns < 0 ? 0 : static_cast<std::uint64_t>(unix_ns);
    return (name_hash << 1) ^ 0x2545f4914f6cdd1dull ^ t;
}

void fill_filler(std::uint64_t seed, std::span<std::uint8_t> out) {
    SplitMix64 gen{seed};
    fill_filler(gen, out);
}

void fill_filler(SplitMix64& gen, std::span<std::uint8_t> out) {
    std::size_t i = 0;
    while (i < out.size()) {
        std::uint64_t v = gen.next();
        for (int b = 0; b < 8 && i < out.size(); ++b, ++i, v >>= 8) out[i] = static_cast<std::uint8_t>(v);
    }
}

// Room for header and table only. It cannot be parsed until seal_pod_toc has filled them in, and
// asset_pod_put places the first slot right at its end.
std::string new_pod_image() { return std::string(pod_min_size, '\0'); }

base::Result<std::vector<PodTocEntry>> parse_pod_toc(std::string_view image, KeyView key) {
    // The size is tested first, so the fixed header and table reads below stay inside the image.
    if (image.size() < pod_min_size || std::memcmp(image.data(), pod_magic, sizeof pod_magic) != 0)
        return base::make_error("pod bad magic");
    auto const* head = reinterpret_cast<std::uint8_t const*>(image.data());
    // The stored length is only compared, never used to decide how much to read.
    if (get_u32(head + off_toc_len) != pod_toc_len) return base::make_error("pod toc len mismatch");

    SecretBytes plain(pod_toc_len);
    auto decrypted = aes256_gcm_decrypt(key, std::span<std::uint8_t const, gcm_nonce_size>(head + off_nonce, gcm_nonce_size),
                                        ByteView(head + pod_header_size, pod_toc_len),
                                        std::span<std::uint8_t const, gcm_tag_size>(head + off_tag, gcm_tag_size), plain);
    // A wrong key and a damaged table look the same here, as both fail the tag.
    if (!decrypted) return base::make_error("pod toc decrypt failed");

    std::uint32_t const count = get_u32(plain.data());
    // Must come before the reserve and the loop, since `count` decides how far `p` walks through
    // `plain`.
    if (count > pod_toc_room) return base::make_error("pod toc truncated");
    std::vector<PodTocEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries follow the 4-byte count. Within one, the hash is at 0, offset at 8, length at
        // 12, capacity at 16 and digest at 20 to 51; seal_pod_toc writes the same layout.
        std::uint8_t const* p = plain.data() + 4 + pod_toc_entry_size * i;
        PodTocEntry e;
        e.name_hash = get_u64(p);
        e.offset = get_u32(p + 8);
        e.length = get_u32(p + 12);
        e.capacity = get_u32(p + 16);
        std::copy(p + 20, p + 52, e.sha256.begin());
        entries.push_back(e);
    }
    return entries;
}

PodSource image_source(std::string_view image) {
    return [image](std::uint64_t offset, std::span<std::uint8_t> out) -> base::Result<std::size_t> {
        if (offset >= image.size()) return std::size_t{0};
        std::size_t const n = std::min<std::uint64_t>(out.size(), image.size() - offset);
        std::memcpy(out.data(), image.data() + offset, n);
        return n;
    };
}

base::Result<std::string> pod_slot_b64(PodSource const& source, std::uint64_t pod_size, KeyView key,
                                       PodTocEntry const& entry) {
    std::uint64_t const end = std::uint64_t{entry.offset} + ctr_iv_size + entry.length;
    if (end > pod_size) return base::make_error("pod slot out of range");
    auto out_of_range = [] { return base::make_error("pod slot out of range"); };

    std::array<std::uint8_t, ctr_iv_size> iv;
    auto got = source(entry.offset, iv);
    if (!got) return got.error();
    if (*got != iv.size()) return out_of_range();
    base::Aes256Ctr ctr;
    if (auto st = ctr.start(key, iv); !st) return st.error();
    base::Sha256Hasher md;

    std::string text;
    text.reserve(base64_encoded_size(entry.length));
    // A text that is not given out is wiped, whatever stopped it.
    auto fail = [&text](base::Error e) -> base::Result<std::string> {
        secure_zero(text.data(), text.size());
        return e;
    };
    SecretBytes piece(pod_read_piece);
    for (std::uint64_t done = 0; done < entry.length;) {
        std::size_t const n = std::min<std::uint64_t>(piece.size(), entry.length - done);
        std::span<std::uint8_t> const bytes(piece.data(), n);
        got = source(entry.offset + ctr_iv_size + done, bytes);
        if (!got) return fail(got.error());
        if (*got != n) return fail(out_of_range());
        if (auto st = ctr.apply(bytes, bytes); !st) return fail(st.error());
        if (auto st = md.add(bytes); !st) return fail(st.error());
        base64_encode_append(bytes, text);
        done += n;
    }
    auto digest = md.finish();
    if (!digest) return fail(digest.error());
    if (*digest != entry.sha256) return fail(base::make_error("pod slot sha mismatch"));
    return text;
}

base::Status seal_pod_toc(std::string& image, KeyView key, std::vector<PodTocEntry> const& entries) {
    if (entries.size() > pod_toc_seal_cap)
        return base::make_error("pod toc overflow: " + std::to_string(entries.size()) + " entries > cap " +
                                std::to_string(pod_toc_seal_cap));

    SecretBytes plain(pod_toc_len, 0);
    put_u32(plain.data(), static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* p = plain.data() + 4 + pod_toc_entry_size * i;
        PodTocEntry const& e = entries[i];
        put_u64(p, e.name_hash);
        put_u32(p + 8, e.offset);
        put_u32(p + 12, e.length);
        put_u32(p + 16, e.capacity);
        std::copy(e.sha256.begin(), e.sha256.end(), p + 20);
    }

    // A nonce derived from key and content: the same table under the same key gives the same bytes,
    // and a different table never reuses a nonce. Hashed in three steps so no buffer holds the key.
    auto digest = sha256_of_parts({byte_view(std::string_view(toc_nonce_label, sizeof(toc_nonce_label) - 1)), key, plain});
    if (!digest) return digest.error();
    std::array<std::uint8_t, gcm_nonce_size> nonce;
    std::copy_n(digest->begin(), gcm_nonce_size, nonce.begin());

    std::array<std::uint8_t, pod_toc_len> cipher;
    std::array<std::uint8_t, gcm_tag_size> tag;
    if (auto st = aes256_gcm_encrypt(key, nonce, plain, cipher, tag); !st) return st;

    if (image.size() < pod_min_size) image.resize(pod_min_size, '\0');
    auto* head = reinterpret_cast<std::uint8_t*>(image.data());
    std::memcpy(head, pod_magic, sizeof pod_magic);
    put_u32(head + off_version, pod_version);
    put_u32(head + off_toc_len, pod_toc_len);
    std::copy(nonce.begin(), nonce.end(), head + off_nonce);
    std::copy(tag.begin(), tag.end(), head + off_tag);
    std::copy(cipher.begin(), cipher.end(), head + pod_header_size);
    return {};
}

}  // namespace services
