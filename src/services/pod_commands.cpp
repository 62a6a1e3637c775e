#include "src/services/pod_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "src/services/atomic_file.h"
#include "src/services/base64.h"
#include "src/services/command_args.h"
#include "src/services/content_key.h"
#include "src/services/harden.h"
#include "src/services/pod_file.h"
#include "src/services/pod_format.h"

namespace services {

namespace {

// Guards pond.pod and the order of every pod command's steps.
std::mutex POD_LOCK;

base::Error text_error(std::string text) { return base::make_error(std::move(text)); }

// A pod that is not there: no file, or a file standing where one of its folders belongs (which
// Windows reports as a path not found).
bool is_missing(base::Error const& e) { return is_not_found(e) || e.code == ENOTDIR; }

bool exists_quietly(std::filesystem::path const& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

std::vector<PodTocEntry>::iterator find_entry(std::vector<PodTocEntry>& entries, std::uint64_t hash) {
    return std::find_if(entries.begin(), entries.end(), [&](PodTocEntry const& e) { return e.name_hash == hash; });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::span<std::uint8_t const, ctr_iv_size> iv_at(std::uint8_t const* p) {
    return std::span<std::uint8_t const, ctr_iv_size>(p, ctr_iv_size);
}

// Removes a cache folder and everything in it. Links inside are removed as links: the removal never
// reaches what they point at, even when the folder itself is a link.
base::Status remove_tree(std::filesystem::path const& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);  // a missing folder is no error
    if (ec) return os_error(ec.value());
    return {};
}

template <typename F>
void answer_status(webview::CommandCall& call, F&& work) {
    base::Status st = work();
    if (st) call.responder.resolve(nullptr);
    else call.responder.reject(st.error().message);
}

// Answers the text, null for none, or the rejection.
void answer_optional_text(webview::CommandCall& call, base::Result<std::optional<std::string>> const& r) {
    if (!r) call.responder.reject(r.error().message);
    else if (!r->has_value()) call.responder.resolve(nullptr);
    else call.responder.resolve(**r);
}

}  // namespace

bool valid_asset_name(std::string_view name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t const slash = name.find('/', start);
        std::string_view const part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-';
            if (!ok) return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

base::Status asset_pod_put(std::string_view name, std::string_view expected_sha, std::string_view data_b64) {
    std::lock_guard lk(POD_LOCK);
    if (!valid_asset_name(name)) return text_error("asset_pod_put: bad name");
    auto key = asset_key();
    if (!key) return key.error();
    auto slot = base64_decode(data_b64);
    if (!slot) return text_error("asset b64: " + slot.error().message);
    if (slot->size() <= ctr_iv_size) return text_error("asset slot too short");
    std::uint64_t const length = slot->size() - ctr_iv_size;

    // The host sees the plain asset only to check it against the page's digest; the buffer wipes
    // itself when it goes, whatever the outcome.
    Sha256 digest;
    {
        SecretBytes plain(length);
        if (auto st = aes256_ctr(key->view(), iv_at(slot->data()), ByteView(*slot).subspan(ctr_iv_size), plain); !st)
            return st;
        digest = sha256(plain);
    }
    if (hex_lower(digest) != ascii_lower(expected_sha)) return text_error("asset sha mismatch");

    auto capacity = slot_capacity(slot->size());
    if (!capacity) return capacity.error();

    // A missing pod starts empty, and so does one the key cannot open or whose table is damaged.
    // A pod that exists but cannot be read is not thrown away: the put fails instead.
    std::vector<PodTocEntry> entries;
    std::string image;
    if (auto file = read_pod_file(); file) {
        if (auto toc = parse_pod_toc(*file, key->view()); toc) entries = std::move(*toc);
        image = file->size() >= pod_min_size ? std::move(*file) : new_pod_image();
    } else if (is_missing(file.error())) {
        image = new_pod_image();
    } else {
        return text_error("pod read: " + file.error().message);
    }

    std::uint64_t const hash = fnv1a64(name);
    auto entry = find_entry(entries, hash);
    std::uint64_t const place =
        entry != entries.end() && entry->capacity >= *capacity ? std::uint64_t{entry->offset} : image.size();
    auto offset = slot_offset(place, *capacity);
    if (!offset) return offset.error();

    // The slot goes straight into the image: the page's IV and ciphertext as received, then filler.
    // Rewritten in place, only the new capacity is replaced; the rest of a larger old slot stays.
    if (image.size() < *offset + std::uint64_t{*capacity}) image.resize(*offset + std::uint64_t{*capacity}, '\0');
    auto* dst = reinterpret_cast<std::uint8_t*>(image.data()) + *offset;
    std::memcpy(dst, slot->data(), slot->size());
    fill_filler(filler_seed(hash, base::clock().unix_ns()),
                std::span<std::uint8_t>(dst + slot->size(), *capacity - slot->size()));

    if (entry != entries.end()) {
        entry->length = static_cast<std::uint32_t>(length);
        entry->capacity = std::max(entry->capacity, *capacity);
        entry->sha256 = digest;
        entry->offset = *offset;
    } else {
        entries.push_back(PodTocEntry{digest, hash, *offset, static_cast<std::uint32_t>(length), *capacity});
    }
    if (auto st = seal_pod_toc(image, key->view(), entries); !st) return st;

    std::filesystem::path const file = pod_file_path();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return text_error("pod dir: " + os_error_text(ec.value()));
    // Replaced as a whole through a temporary file, so a failed write leaves the old pod intact.
    if (auto st = write_file_atomic(file, image); !st) return text_error("pod write: " + st.error().message);
    harden_once(file);
    return {};
}

base::Result<std::optional<std::string>> asset_pod_plain(std::string_view name) {
    std::lock_guard lk(POD_LOCK);
    if (!valid_asset_name(name)) return text_error("asset_pod_plain: bad name");
    auto key = asset_key();
    if (!key) return key.error();
    // One read serves both the table and the slot.
    auto file = read_pod_file();
    if (!file) return text_error("pod not found");
    auto entries = parse_pod_toc(*file, key->view());
    if (!entries) return entries.error();
    auto entry = find_entry(*entries, fnv1a64(name));
    if (entry == entries->end()) return std::optional<std::string>{};

    auto plain = open_pod_slot(*file, key->view(), *entry);
    if (!plain) return plain.error();
    // The plain bytes are wiped as they go (SecretBytes); only the answer's text remains.
    return std::optional<std::string>(base64_encode(*plain));
}

base::Result<bool> asset_pod_has(std::string_view name) {
    std::lock_guard lk(POD_LOCK);
    if (!valid_asset_name(name)) return text_error("asset_pod_has: bad name");
    if (!exists_quietly(pod_file_path())) return false;
    auto key = asset_key();
    if (!key) return false;
    auto entries = load_pod_toc(key->view());
    if (!entries) return false;
    return find_entry(*entries, fnv1a64(name)) != entries->end();
}

PodHealth asset_pod_health() {
    std::lock_guard lk(POD_LOCK);
    if (!exists_quietly(pod_file_path())) return PodHealth{false, 0, true};
    auto key = asset_key();
    if (!key) return PodHealth{true, 0, false};
    auto entries = load_pod_toc(key->view());
    return PodHealth{true, entries ? static_cast<std::uint32_t>(entries->size()) : 0u, true};
}

base::Status asset_pod_clear() {
    std::lock_guard lk(POD_LOCK);
    return clear_pod_and_key();
}

base::Status asset_cache_wipe() {
    std::lock_guard lk(POD_LOCK);
    if (auto st = clear_pod_and_key(); !st) return st;
    std::filesystem::path const cache = asset_cache_dir().parent_path();
    for (char const* version : {"v1", "v2"}) {
        if (auto st = remove_tree(cache / version); !st) return text_error("asset wipe: " + st.error().message);
    }
    return {};
}

base::Status asset_meta_write(std::string_view json) {
    std::filesystem::path const file = asset_cache_dir() / "_meta.json";
    if (auto st = write_file_atomic(file, json); !st) return text_error("meta write: " + st.error().message);
    harden_once(file);
    return {};
}

base::Result<std::optional<std::string>> asset_meta_read() {
    std::filesystem::path const file = asset_cache_dir() / "_meta.json";
    if (!exists_quietly(file)) return std::optional<std::string>{};
    auto text = read_file(file);
    if (!text) return text.error();
    if (!base::to_utf16_strict(*text)) return text_error("stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(*text));
}

void cmd_asset_pod_put(webview::CommandCall& call) {
    auto name = arg_text(call, "name");
    if (!name) return;
    auto sha = arg_text(call, "expectedSha");
    if (!sha) return;
    auto data = arg_text(call, "dataB64");
    if (!data) return;
    answer_status(call, [&] { return asset_pod_put(*name, *sha, *data); });
}

void cmd_asset_pod_plain(webview::CommandCall& call) {
    auto name = arg_text(call, "name");
    if (!name) return;
    answer_optional_text(call, asset_pod_plain(*name));
}

void cmd_asset_pod_has(webview::CommandCall& call) {
    auto name = arg_text(call, "name");
    if (!name) return;
    auto has = asset_pod_has(*name);
    if (has) call.responder.resolve(*has);
    else call.responder.reject(has.error().message);
}

void cmd_asset_pod_health(webview::CommandCall& call) {
    PodHealth const h = asset_pod_health();
    webview::Json answer = webview::Json::object();
    answer["exists"] = h.exists;
    answer["entries"] = h.entries;
    answer["keyed"] = h.keyed;
    call.responder.resolve(std::move(answer));
}

void cmd_asset_pod_clear(webview::CommandCall& call) {
    answer_status(call, [] { return asset_pod_clear(); });
}

void cmd_asset_cache_wipe(webview::CommandCall& call) {
    answer_status(call, [] { return asset_cache_wipe(); });
}

void cmd_asset_meta_write(webview::CommandCall& call) {
    auto json = arg_text(call, "json");
    if (!json) return;
    answer_status(call, [&] { return asset_meta_write(*json); });
}

void cmd_asset_meta_read(webview::CommandCall& call) { answer_optional_text(call, asset_meta_read()); }

}  // namespace services
