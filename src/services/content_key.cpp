#include "src/services/content_key.h"

#include <mutex>
#include <string>
#include <system_error>

#include "platform/base/cipher.h"
#include "platform/base/file.h"
#include "platform/base/os_error.h"
#include "platform/win32/crypt.h"
#include "src/common/command_args.h"
#include "src/services/base64.h"
#include "src/services/harden.h"
#include "src/services/pod_file.h"

namespace services {

namespace {

// The key bytes count only while present is true, and both are read and written under the mutex.
struct AssetKeySlot {
    std::mutex mutex;
    bool present = false;
    std::array<std::uint8_t, 32> key{};
};
AssetKeySlot ASSET_KEY;

// Reads exactly 32 bytes from a bare pointer, so both callers check the length first. Bytes and
// flag change under one lock, so asset_key() can't copy half of an old key and half of a new one.
void store_key(std::uint8_t const* bytes) {
    std::lock_guard lk(ASSET_KEY.mutex);
    std::copy_n(bytes, ASSET_KEY.key.size(), ASSET_KEY.key.begin());
    ASSET_KEY.present = true;
}

void wipe_key() {
    std::lock_guard lk(ASSET_KEY.mutex);
    if (ASSET_KEY.present) secure_zero(ASSET_KEY.key.data(), ASSET_KEY.key.size());
    ASSET_KEY.present = false;
}

// Deletes `path` unless it is already gone: no file, or a file standing where one of its folders
// belongs. Absence is judged first, as a read-only folder refuses to delete even a name it lacks.
base::Status remove_if_present(std::filesystem::path const& path) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return {};
    auto st = base::remove_file(path);
    if (!st && base::is_not_found(st.error())) return {};
    return st;
}

// Protects the key for the current user and writes the blob to key.bin. Errors name the step.
base::Status save_key_file(ContentKey const& key) {
    win::DATA_BLOB in;
    in.cbData = static_cast<win::DWORD>(key.bytes.size());
    in.pbData = const_cast<win::BYTE*>(key.bytes.data());
    win::DATA_BLOB out;
    if (!win::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        return base::make_error("CryptProtectData failed");
    std::string blob(reinterpret_cast<char const*>(out.pbData), out.cbData);
    win::LocalFree(out.pbData);

    std::filesystem::path const file = key_file_path();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return base::make_error("key dir: " + base::os_error_text(ec.value()));
    if (auto st = base::write_file_atomic(file, blob); !st) return base::make_error("key write: " + st.error().message);
    harden_once(file);
    return {};
}

// True when key.bin opens to exactly `key`.
bool key_file_holds(ContentKey const& key) {
    auto blob = base::read_file(key_file_path());
    if (!blob) return false;
    win::DATA_BLOB in;
    in.cbData = static_cast<win::DWORD>(blob->size());
    in.pbData = reinterpret_cast<win::BYTE*>(blob->data());
    win::DATA_BLOB out;
    if (!win::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return false;
    bool const same = out.cbData == key.bytes.size() && base::equal_in_constant_time(out.pbData, key.bytes.data(), key.bytes.size());
    win::LocalFree(out.pbData);
    return same;
}

}  // namespace

std::filesystem::path key_file_path() { return asset_cache_dir() / "key.bin"; }

base::Result<ContentKey> asset_key() {
    std::lock_guard lk(ASSET_KEY.mutex);
    if (!ASSET_KEY.present) return base::make_error("asset key not set");
    ContentKey copy;
    copy.bytes = ASSET_KEY.key;
    return copy;
}

base::Status clear_pod_and_key() {
    wipe_key();
    // The pod goes before the key: if it can't be deleted, the early return leaves key.bin, which
    // a later run can still load to open it.
    if (auto st = remove_if_present(pod_file_path()); !st) return base::make_error("pod clear: " + st.error().message);
    if (auto st = remove_if_present(key_file_path()); !st) return base::make_error("key clear: " + st.error().message);
    return {};
}

base::Status asset_set_key(std::string_view key_b64) {
    auto decoded = base64_decode(key_b64);
    if (!decoded) return base::make_error("asset key b64: " + decoded.error().message);
    ContentKey key;
    // The decoded bytes are wiped before a wrong size is reported, so neither outcome leaves them
    // in this buffer. A 24-byte key, say, is refused with the slot and key.bin unchanged.
    bool const right_size = decoded->size() == key.bytes.size();
    if (right_size) std::copy(decoded->begin(), decoded->end(), key.bytes.begin());
    secure_zero(decoded->data(), decoded->size());
    if (!right_size) return base::make_error("asset key must be 32 bytes");

    store_key(key.bytes.data());

    // The key is usable in memory from here on. If it cannot be saved, an older key.bin with another
    // key must not stay behind: a later run would load that stale key, fail to open the pod and
    // start it over. One that already holds this very key is kept.
    auto saved = save_key_file(key);
    if (saved) return {};
    std::string text = "asset key not saved: " + saved.error().message;
    if (!key_file_holds(key)) {
        if (auto st = remove_if_present(key_file_path()); !st) text += "; old key.bin not removed: " + st.error().message;
    }
    return base::make_error(text);
}

base::Result<bool> asset_load_key() {
    std::filesystem::path const file = key_file_path();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || ec) return false;
    auto blob = base::read_file(file);
    if (!blob) return blob.error();

    win::DATA_BLOB in;
    in.cbData = static_cast<win::DWORD>(blob->size());
    in.pbData = reinterpret_cast<win::BYTE*>(blob->data());
    win::DATA_BLOB out;
    if (!win::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        return base::make_error("CryptUnprotectData failed");
    SecretBytes plain(out.pbData, out.pbData + out.cbData);
    win::LocalFree(out.pbData);  // wipes its copy
    if (plain.size() != 32) return base::make_error("stored key not 32 bytes");
    store_key(plain.data());
    return true;
}

base::Status asset_key_clear() {
    wipe_key();
    if (auto st = remove_if_present(key_file_path()); !st) return base::make_error("key clear: " + st.error().message);
    return {};
}

void cmd_asset_set_key(webview::CommandCall& call) {
    auto key_b64 = common::arg_text(call, "keyB64");
    if (!key_b64) return;
    auto st = asset_set_key(*key_b64);
    // The text form of the key is as secret as the key: wipe the copy and the argument itself.
    secure_zero(key_b64->data(), key_b64->size());
    if (auto it = call.args.find("keyB64"); it != call.args.end() && it->is_string()) {
        auto& s = it->get_ref<std::string&>();
        secure_zero(s.data(), s.size());
    }
    if (st) call.responder.resolve(nullptr);
    else call.responder.reject(st.error().message);
}

void cmd_asset_load_key(webview::CommandCall& call) {
    auto loaded = asset_load_key();
    if (loaded) call.responder.resolve(*loaded);
    else call.responder.reject(loaded.error().message);
}

void cmd_asset_key_clear(webview::CommandCall& call) {
    auto st = asset_key_clear();
    if (st) call.responder.resolve(nullptr);
    else call.responder.reject(st.error().message);
}

}  // namespace services
