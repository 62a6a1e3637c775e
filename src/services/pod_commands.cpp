#include "src/services/pod_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/os_error.h"
#include "platform/base/text.h"
#include "src/common/command_args.h"
#include "src/services/base64.h"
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
bool is_missing(base::Error const& e) { return base::is_not_found(e) || e.code == ENOTDIR; }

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
    if (!ec) return {};
    auto failed = base::os_error(ec.value());
    if (is_missing(failed)) return {};  // nor is a file where a folder above it belongs
    return failed;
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

// A slot the page sent, checked: its digest and the bytes it takes in the pod.
struct CheckedSlot {
    Sha256 digest{};
    std::uint32_t capacity = 0;
};

// Decodes the page's slot into `slot` and checks that it decrypts to the page's digest. The host
// sees the plain asset only to hash it, a piece at a time.
base::Result<CheckedSlot> verify_slot(KeyView key, std::string_view expected_sha, std::string_view data_b64,
                                      SecretBytes& slot) {
    if (auto st = base64_decode_into(data_b64, slot); !st) return text_error("asset b64: " + st.error().message);
    if (slot.size() <= ctr_iv_size) return text_error("asset slot too short");
    auto digest = sha256_of_ctr_plain(key, iv_at(slot.data()), ByteView(slot).subspan(ctr_iv_size));
    if (!digest) return digest.error();
    if (hex_lower(*digest) != ascii_lower(expected_sha)) return text_error("asset sha mismatch");
    auto capacity = slot_capacity(slot.size());
    if (!capacity) return capacity.error();
    return CheckedSlot{*digest, *capacity};
}

// The pod as a put finds it: its image and its table.
struct PodForPut {
    std::string image;
    std::vector<PodTocEntry> entries;
};

// A missing pod starts empty, and so does one the key cannot open or whose table is damaged. A pod
// that exists but cannot be read is not thrown away: the put fails instead.
base::Result<PodForPut> load_pod_for_put(KeyView key) {
    PodForPut pod;
    if (auto file = read_pod_file(); file) {
        if (auto toc = parse_pod_toc(*file, key); toc) pod.entries = std::move(*toc);
        pod.image = file->size() >= pod_min_size ? std::move(*file) : new_pod_image();
    } else if (is_missing(file.error())) {
        pod.image = new_pod_image();
    } else {
        return text_error("pod read: " + file.error().message);
    }
    return pod;
}

// Where an appended slot goes: after the file's end and after every slot the table holds. A file
// cut short by outside damage may end inside a slot; appending at its length would put the new
// slot inside that one's capacity, and a later in-place put of it would overwrite the new slot.
std::uint64_t append_place(PodForPut const& pod) {
    std::uint64_t end = pod.image.size();
    for (auto const& e : pod.entries) end = std::max(end, std::uint64_t{e.offset} + std::uint64_t{e.capacity});
    return end;
}

// Puts the slot into the image and its entry into the table: the page's IV and ciphertext as
// received, then filler. Rewritten in place when the old slot is large enough (only the new
// capacity is replaced; the rest of a larger old slot stays), otherwise appended at the end.
base::Status place_slot(PodForPut& pod, std::uint64_t name_hash, SecretBytes const& slot, CheckedSlot const& checked) {
    auto entry = find_entry(pod.entries, name_hash);
    std::uint64_t const place = entry != pod.entries.end() && entry->capacity >= checked.capacity
                                    ? std::uint64_t{entry->offset}
                                    : append_place(pod);
    auto offset = slot_offset(place, checked.capacity);
    if (!offset) return offset.error();

    std::uint64_t const slot_end = *offset + std::uint64_t{checked.capacity};
    if (pod.image.size() < slot_end) pod.image.resize(slot_end, '\0');
    auto* dst = reinterpret_cast<std::uint8_t*>(pod.image.data()) + *offset;
    std::memcpy(dst, slot.data(), slot.size());
    fill_filler(filler_seed(name_hash, base::clock().unix_ns()),
                std::span<std::uint8_t>(dst + slot.size(), checked.capacity - slot.size()));

    auto const length = static_cast<std::uint32_t>(slot.size() - ctr_iv_size);
    if (entry != pod.entries.end()) {
        entry->length = length;
        entry->capacity = std::max(entry->capacity, checked.capacity);
        entry->sha256 = checked.digest;
        entry->offset = *offset;
    } else {
        pod.entries.push_back(PodTocEntry{checked.digest, name_hash, *offset, length, checked.capacity});
    }
    return {};
}

// Replaces pond.pod as a whole through a temporary file, so a failed write leaves the old pod intact.
base::Status write_pod(std::string_view image) {
    std::filesystem::path const file = pod_file_path();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return text_error("pod dir: " + base::os_error_text(ec.value()));
    if (auto st = base::write_file_atomic(file, image); !st) return text_error("pod write: " + st.error().message);
    harden_once(file);
    return {};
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
    // The page's IV and ciphertext; wiped when it goes, like everything decoded here.
    SecretBytes slot;
    auto slot_check = verify_slot(key->view(), expected_sha, data_b64, slot);
    if (!slot_check) return slot_check.error();
    auto pod = load_pod_for_put(key->view());
    if (!pod) return pod.error();
    if (auto st = place_slot(*pod, fnv1a64(name), slot, *slot_check); !st) return st;
    if (auto st = seal_pod_toc(pod->image, key->view(), pod->entries); !st) return st;
    return write_pod(pod->image);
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
    if (auto st = base::write_file_atomic(file, json); !st) return text_error("meta write: " + st.error().message);
    harden_once(file);
    return {};
}

base::Result<std::optional<std::string>> asset_meta_read() {
    std::filesystem::path const file = asset_cache_dir() / "_meta.json";
    if (!exists_quietly(file)) return std::optional<std::string>{};
    auto text = base::read_file(file);
    if (!text) return text.error();
    if (!base::to_utf16_strict(*text)) return text_error("stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(*text));
}

void cmd_asset_pod_put(webview::CommandCall& call) {
    auto name = common::arg_text(call, "name");
    if (!name) return;
    auto sha = common::arg_text(call, "expectedSha");
    if (!sha) return;
    auto data = common::arg_text(call, "dataB64");
    if (!data) return;
    answer_status(call, [&] { return asset_pod_put(*name, *sha, *data); });
}

void cmd_asset_pod_plain(webview::CommandCall& call) {
    auto name = common::arg_text(call, "name");
    if (!name) return;
    answer_optional_text(call, asset_pod_plain(*name));
}

void cmd_asset_pod_has(webview::CommandCall& call) {
    auto name = common::arg_text(call, "name");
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
    auto json = common::arg_text(call, "json");
    if (!json) return;
    answer_status(call, [&] { return asset_meta_write(*json); });
}

void cmd_asset_meta_read(webview::CommandCall& call) { answer_optional_text(call, asset_meta_read()); }

}  // namespace services
