#include "src/services/pod_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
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

// The pod as a put finds it: its header and table area, its table, its size, and the file the
// bytes a put leaves alone are copied from.
struct PodForPut {
    std::string head;  // the first pod_min_size bytes
    std::vector<PodTocEntry> entries;
    std::uint64_t size = pod_min_size;
    std::optional<base::FileReader> file;  // none for a pod that starts empty
};

// A missing pod starts empty, and so does one the key cannot open or whose table is damaged. A pod
// that exists but cannot be read is not thrown away: the put fails instead.
base::Result<PodForPut> load_pod_for_put(KeyView key) {
    PodForPut pod;
    auto file = base::FileReader::open(pod_file_path());
    if (!file) {
        if (!is_missing(file.error())) return text_error("pod read: " + file.error().message);
        pod.head = new_pod_image();
        return pod;
    }
    std::string head(pod_min_size, '\0');
    auto got = file->read_at(0, byte_span(head));
    if (!got) return text_error("pod read: " + got.error().message);
    head.resize(*got);
    if (auto toc = parse_pod_toc(head, key); toc) pod.entries = std::move(*toc);
    if (head.size() < pod_min_size || file->size() < pod_min_size) {
        pod.head = new_pod_image();
        return pod;
    }
    pod.head = std::move(head);
    pod.size = file->size();
    pod.file.emplace(std::move(*file));
    return pod;
}

// Where an appended slot goes: after the file's end and after every slot the table holds. A file
// cut short by outside damage may end inside a slot; appending at its length would put the new
// slot inside that one's capacity, and a later in-place put of it would overwrite the new slot.
std::uint64_t append_place(PodForPut const& pod) {
    std::uint64_t end = pod.size;
    for (auto const& e : pod.entries) end = std::max(end, std::uint64_t{e.offset} + std::uint64_t{e.capacity});
    return end;
}

// Where the slot goes: in place when the old slot is large enough (only the new capacity is
// replaced; the rest of a larger old slot stays), otherwise appended at the end.
base::Result<std::uint32_t> slot_place(PodForPut const& pod, std::uint64_t name_hash, std::uint32_t capacity) {
    auto const entry = std::find_if(pod.entries.begin(), pod.entries.end(),
                                    [&](PodTocEntry const& e) { return e.name_hash == name_hash; });
    std::uint64_t const place =
        entry != pod.entries.end() && entry->capacity >= capacity ? std::uint64_t{entry->offset} : append_place(pod);
    return slot_offset(place, capacity);
}

void record_slot(PodForPut& pod, std::uint64_t name_hash, PodTocEntry const& slot) {
    auto entry = find_entry(pod.entries, name_hash);
    if (entry == pod.entries.end()) {
        pod.entries.push_back(slot);
        return;
    }
    entry->length = slot.length;
    entry->capacity = std::max(entry->capacity, slot.capacity);
    entry->sha256 = slot.sha256;
    entry->offset = slot.offset;
}

// The new pond.pod on its way: a temporary file replacing the pod at commit.
base::Result<base::AtomicFileWriter> start_pod_write() {
    std::filesystem::path const file = pod_file_path();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return text_error("pod dir: " + base::os_error_text(ec.value()));
    auto writer = base::AtomicFileWriter::create(file);
    if (!writer) return text_error("pod write: " + writer.error().message);
    return writer;
}

base::Error write_error(base::Error const& e) { return text_error("pod write: " + e.message); }

// The disk is asked to start on what is written after about this many bytes.
constexpr std::uint64_t writeback_every = 2 << 20;

// Copies the old pod's bytes [from, to) to the same place in the new one.
base::Status copy_old_bytes(PodForPut const& pod, base::AtomicFileWriter& out, std::uint64_t from, std::uint64_t to,
                            std::span<std::uint8_t> buffer) {
    to = std::min(to, pod.size);
    while (pod.file && from < to) {
        std::size_t const n = std::min<std::uint64_t>(buffer.size(), to - from);
        auto got = pod.file->read_at(from, buffer.first(n));
        if (!got) return text_error("pod read: " + got.error().message);
        if (*got == 0) break;  // cut short since it was opened: the rest stays zeros
        if (auto st = out.write_at(from, buffer.first(*got)); !st) return write_error(st.error());
        from += *got;
    }
    return {};
}

base::Error b64_error(base::Error const& e) { return text_error("asset b64: " + e.message); }

void hold(std::optional<base::Error>& held, base::Error e) {
    if (!held) held = std::move(e);
}

// Decodes the page's slot a piece at a time and hashes what it decrypts to; with a writer, each
// piece also goes to the new pod at `offset` and the disk is asked to start on it. A write that
// fails drops the writer and is held, to be told after the checks.
base::Result<Sha256> stream_slot(KeyView key, std::string_view data_b64, std::uint64_t slot_size,
                                 std::span<std::uint8_t> buffer, std::optional<base::AtomicFileWriter>& out,
                                 std::uint32_t offset, std::optional<base::Error>& held) {
    CtrPlainDigest digest;
    std::uint64_t unflushed = 0;
    for (std::uint64_t at = 0; at < slot_size;) {
        std::size_t const n = std::min<std::uint64_t>(buffer.size(), slot_size - at);
        std::span<std::uint8_t> const piece = buffer.first(n);
        if (auto st = base64_decode_piece(data_b64, at, piece); !st) return b64_error(st.error());
        std::span<std::uint8_t const> cipher = piece;
        if (at == 0) {
            if (n <= ctr_iv_size) break;
            if (auto st = digest.start(key, iv_at(piece.data())); !st) return st.error();
            cipher = cipher.subspan(ctr_iv_size);
        }
        if (auto st = digest.add(cipher); !st) return st.error();
        if (out) {
            if (auto st = out->write_at(offset + at, piece); !st) {
                hold(held, write_error(st.error()));
                out.reset();
            } else if ((unflushed += n) >= writeback_every) {
                out->start_writeback();
                unflushed = 0;
            }
        }
        at += n;
    }
    if (slot_size <= ctr_iv_size) return text_error("asset slot too short");
    return digest.finish();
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

// The page's slot (its IV and ciphertext) is decoded, checked against the page's digest and written
// to the new pod a piece at a time, while the disk already takes the first pieces; the host sees
// the plain asset only to hash it, a piece at a time. Only the header and table are read whole;
// the rest of the old pod is copied through. The checks of the page's bytes come first in what the
// put answers: a step that failed before them is told once they passed.
base::Status asset_pod_put(std::string_view name, std::string_view expected_sha, std::string_view data_b64) {
    std::lock_guard lk(POD_LOCK);
    if (!valid_asset_name(name)) return text_error("asset_pod_put: bad name");
    auto key = asset_key();
    if (!key) return key.error();
    auto const slot_size = base64_decoded_size(data_b64);
    if (!slot_size) return b64_error(slot_size.error());
    std::uint64_t const name_hash = fnv1a64(name);

    auto const capacity = slot_capacity(*slot_size);
    std::optional<base::Error> held;  // the first failure of the steps around the checks
    auto pod = load_pod_for_put(key->view());
    std::uint32_t offset = 0;
    if (!pod) {
        hold(held, pod.error());
    } else if (capacity) {
        auto place = slot_place(*pod, name_hash, *capacity);
        if (!place) hold(held, place.error());
        else offset = *place;
    }
    std::vector<std::uint8_t> buffer(pod_put_piece);
    std::optional<base::AtomicFileWriter> out;
    // The slot and what the new pod keeps of the old one before it, checked on the way.
    auto write_pass = [&]() -> base::Result<Sha256> {
        auto writer = start_pod_write();
        if (!writer) {
            hold(held, writer.error());
        } else {
            out.emplace(std::move(*writer));
            if (auto st = copy_old_bytes(*pod, *out, pod_min_size, offset, buffer); !st) {
                hold(held, st.error());
                out.reset();
            }
        }
        return stream_slot(key->view(), data_b64, *slot_size, buffer, out, offset, held);
    };
    // With the pod's folder not there yet, the checks run alone first, so a rejected put makes no
    // folder; otherwise they run as the slot is written.
    std::error_code ec;
    bool const folder_there = std::filesystem::is_directory(pod_file_path().parent_path(), ec);
    bool const writing = !held && capacity && folder_there;
    auto sha = writing ? write_pass() : stream_slot(key->view(), data_b64, *slot_size, buffer, out, offset, held);
    if (!sha) return sha.error();
    if (hex_lower(*sha) != ascii_lower(expected_sha)) return text_error("asset sha mismatch");
    if (!capacity) return capacity.error();
    if (!held && !writing) {
        if (auto again = write_pass(); !again) return again.error();
    }
    if (held) return *held;

    // Filler to the slot's end, then what the new pod keeps of the old one after it.
    SplitMix64 filler{filler_seed(name_hash, base::clock().unix_ns())};
    std::uint64_t const slot_end = std::uint64_t{offset} + *capacity;
    for (std::uint64_t at = offset + *slot_size; at < slot_end;) {
        std::size_t const n = std::min<std::uint64_t>(pod_put_piece, slot_end - at);
        fill_filler(filler, std::span<std::uint8_t>(buffer.data(), n));
        if (auto st = out->write_at(at, std::span<std::uint8_t const>(buffer.data(), n)); !st) return write_error(st.error());
        at += n;
    }
    if (auto st = copy_old_bytes(*pod, *out, slot_end, pod->size, buffer); !st) return st;

    auto const length = static_cast<std::uint32_t>(*slot_size - ctr_iv_size);
    record_slot(*pod, name_hash, PodTocEntry{*sha, name_hash, offset, length, *capacity});
    if (auto st = seal_pod_toc(pod->head, key->view(), pod->entries); !st) return st;
    if (auto st = out->write_at(0, byte_view(pod->head)); !st) return write_error(st.error());
    pod->file.reset();  // Windows replaces no file that is still open, even for reading
    if (auto st = out->commit(); !st) return write_error(st.error());
    harden_once(pod_file_path());
    return {};
}

base::Result<std::optional<std::string>> asset_pod_plain(std::string_view name) {
    std::lock_guard lk(POD_LOCK);
    if (!valid_asset_name(name)) return text_error("asset_pod_plain: bad name");
    auto key = asset_key();
    if (!key) return key.error();
    // The table, then only the slot's bytes, from one open file: not the whole pod, which gives the
    // same answer after reading far more.
    auto file = base::FileReader::open(pod_file_path());
    if (!file) return text_error("pod not found");
    std::string head(pod_min_size, '\0');
    auto got = file->read_at(0, byte_span(head));
    if (!got) return text_error("pod not found");
    head.resize(*got);
    auto entries = parse_pod_toc(head, key->view());
    if (!entries) return entries.error();
    auto entry = find_entry(*entries, fnv1a64(name));
    if (entry == entries->end()) return std::optional<std::string>{};

    auto const& reader = *file;
    auto text = pod_slot_b64([&reader](std::uint64_t offset, std::span<std::uint8_t> out) { return reader.read_at(offset, out); },
                             file->size(), key->view(), *entry);
    if (!text) return text.error();
    // The plain bytes were wiped as they went; only the answer's text remains.
    return std::optional<std::string>(std::move(*text));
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
