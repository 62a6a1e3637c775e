// Data protection of the simulated Windows: user-scope CryptProtectData / CryptUnprotectData.
// See crypt_sim.h for the blob layout and where the per-user key lives.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/crypt.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/crypt_sim.h"

namespace win {

namespace {

// Seals bytes into a self-describing blob with AES-256-GCM and opens them again, under a key that
// belongs to the current simulated user. The user's name is hashed to an id, which goes into the
// blob and also names the key file. Protecting creates that file when it is missing, while
// unprotecting only reads it. Results are handed out in buffers that carry a hidden size prefix,
// so they must go back through LocalFree. One mutex guards the user name and key creation, and it
// is not recursive, so the name is fetched before the key is looked up.
constexpr char blob_magic[8] = {'F', 'W', 'D', 'P', 'B', 'L', 'B', '1'};
constexpr std::size_t user_id_size = 16;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t head_size = sizeof blob_magic + user_id_size;  // authenticated, not encrypted
// 8 + 16 + 12 + 16 = 52 bytes, so 5 bytes of data make a 57-byte blob.
constexpr std::size_t overhead = head_size + nonce_size + tag_size;
constexpr std::size_t key_size = 32;

// Windows' answers for a blob that is not a blob, and for one whose key this user does not hold.
constexpr DWORD error_invalid_data = ERROR_INVALID_DATA;
constexpr DWORD nte_bad_key_state = 0x8009000B;

std::mutex s_mutex;  // guards s_user and the creation of key files
std::string s_user;  // empty: the process's own user
std::atomic<bool> s_fail_protect{false};

std::string own_user_name() {
    if (passwd const* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return "uid-" + std::to_string(::geteuid());
}

// Returns a copy and releases s_mutex on return. Calling this with the mutex held would deadlock.
std::string current_user() {
    std::lock_guard lk(s_mutex);
    return s_user.empty() ? own_user_name() : s_user;
}

using UserId = std::array<std::uint8_t, user_id_size>;

// A stable id per user name (the role a SID plays in a real blob).
UserId user_id(std::string const& name) {
    // Changing this prefix changes every id: existing blobs would no longer match their user, and
    // key files would be sought under other names.
    std::string const text = "finwhirl-sim-user:" + name;
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
    UserId id{};
    // Keeps the first 16 of the 32 digest bytes.
    std::memcpy(id.data(), digest.data(), id.size());
    return id;
}

std::string hex(std::uint8_t const* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0x0f]);
    }
    return out;
}

// Read from the environment on each call, so a test can redirect it at run time. A variable set to
// an empty string counts as unset. The first variable names the folder itself; the others get a
// subfolder.
std::filesystem::path protect_dir() {
    if (char const* d = std::getenv("FINWHIRL_SIM_PROTECT_DIR"); d && *d) return d;
    if (char const* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::filesystem::path(x) / "finwhirl-sim";
    char const* home = std::getenv("HOME");
    if (!home || !*home) {
        passwd const* pw = ::getpwuid(::geteuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return std::filesystem::path(home) / ".config" / "finwhirl-sim";
}

std::filesystem::path key_file_for(UserId const& id) {
    return protect_dir() / ("user-" + hex(id.data(), id.size()) + ".key");
}

// A key held on the stack and wiped when it goes.
struct UserKey {
    std::array<std::uint8_t, key_size> bytes{};
    ~UserKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Succeeds only for a file of exactly key_size bytes. On failure `err` holds open()'s errno, or
// EINVAL for a wrong length or a failed read; user_key() relies on ENOENT meaning that the file is
// missing.
bool read_key(std::filesystem::path const& file, UserKey& key, int& err) {
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    // The spare byte exposes files that are too long: a 40-byte file stops at 33 bytes read, which
    // is not 32.
    std::array<std::uint8_t, key_size + 1> buf{};
    std::size_t got = 0;
    for (;;) {
        ssize_t const n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == buf.size()) break;
    }
    ::close(fd);
    bool const ok = got == key_size;
    if (ok) std::memcpy(key.bytes.data(), buf.data(), key_size);
    OPENSSL_cleanse(buf.data(), buf.size());
    err = ok ? 0 : EINVAL;
    return ok;
}

// Creates the user's key file with fresh random bytes. The key goes to an owner-only temporary
// file made with O_EXCL and is then linked to its name, which fails if another process got there
// first; so a reader never sees a half-written key and an existing key is never replaced.
bool create_key(std::filesystem::path const& file) {
    std::error_code ec;
    std::filesystem::path const dir = file.parent_path();
    // Only a folder made here is narrowed to its owner; one that already exists keeps its mode.
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return false;
        ::chmod(dir.c_str(), 0700);
    }
    UserKey key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return false;
    // The process id keeps processes apart; threads of one process are kept apart by s_mutex,
    // which user_key() holds around this call.
    std::filesystem::path const tmp = file.string() + ".new-" + std::to_string(::getpid());
    int const fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is synced before the link below, so the final name never points to a key that has
    // not reached the disk.
    bool ok = ::write(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(key.bytes.size()) &&
              ::fsync(fd) == 0;
    // close() stands first so that an earlier failure cannot short-circuit it and leak the
    // descriptor.
    ok = ::close(fd) == 0 && ok;
    // EEXIST counts as success: the other process's key stands, and user_key() reads the file
    // again instead of using the bytes made here.
    if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(tmp.c_str());
    return ok;
}

// The current user's key; created when `create` and none exists yet.
bool user_key(UserId const& id, bool create, UserKey& key) {
    std::filesystem::path const file = key_file_for(id);
    int err = 0;
    if (read_key(file, key, err)) return true;
    // Only a missing file leads to creation. A damaged one is reported as a failure.
    if (!create || err != ENOENT) return false;
    std::lock_guard lk(s_mutex);
    // Another thread may have created the file while this one waited for the lock.
    if (read_key(file, key, err)) return true;
    return create_key(file) && read_key(file, key, err);
}

// `p` is null when allocation failed, so callers test it before use; freeing null does nothing.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// Output buffers carry their size in front, so LocalFree can wipe them.
constexpr std::size_t alloc_head = 16;

// Returns a pointer 16 bytes past the start of the allocation, so it must be released with
// LocalFree, never free(). The 16-byte head also preserves malloc's alignment. A size of 0 still
// gives a non-null pointer.
BYTE* alloc_blob(std::size_t n) {
    auto* raw = static_cast<std::uint8_t*>(std::malloc(alloc_head + (n ? n : 1)));
    if (!raw) return nullptr;
    std::memcpy(raw, &n, sizeof n);
    return raw + alloc_head;
}

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

bool valid_in(DATA_BLOB const* in) { return in && (in->cbData == 0 || in->pbData); }

}  // namespace

// The unnamed parameters (description, entropy, prompt, flags) have no effect. `out` is written
// only on success, and the caller then owns its buffer.
BOOL CryptProtectData(DATA_BLOB const* in, LPCWSTR, DATA_BLOB const*, void*, void*, DWORD, DATA_BLOB* out) {
    if (!valid_in(in) || !out) return fail(ERROR_INVALID_PARAMETER);
    // The cap keeps the later casts of the length to int in range.
    if (in->cbData > (1u << 30)) return fail(ERROR_INVALID_PARAMETER);
    if (s_fail_protect.load()) return fail(ERROR_ACCESS_DENIED);
    UserId const id = user_id(current_user());
    UserKey key;
    if (!user_key(id, true, key)) return fail(ERROR_ACCESS_DENIED);

    std::size_t const n = in->cbData;
    BYTE* blob = alloc_blob(n + overhead);
    if (!blob) return fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(blob, blob_magic, sizeof blob_magic);
    std::memcpy(blob + sizeof blob_magic, id.data(), id.size());
    BYTE* nonce = blob + head_size;
    BYTE* cipher = nonce + nonce_size;
    BYTE* tag = cipher + n;

    CipherCtx ctx;
    int outl = 0;
    // The order matters to GCM: key and nonce first, then the header with a null output, which
    // authenticates it without encrypting, then the data. The tag can be fetched only after the
    // final step. The nonce is drawn afresh for each blob, since repeating one under the same key
    // breaks GCM. Empty data skips its update because pbData may be null.
    bool ok = ctx.p && RAND_bytes(nonce, static_cast<int>(nonce_size)) == 1 &&
              EVP_EncryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.p, nullptr, &outl, blob, static_cast<int>(head_size)) == 1 &&
              (n == 0 || EVP_EncryptUpdate(ctx.p, cipher, &outl, in->pbData, static_cast<int>(n)) == 1) &&
              EVP_EncryptFinal_ex(ctx.p, tag, &outl) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag) == 1;
    if (!ok) {
        LocalFree(blob);
        return fail(ERROR_INVALID_DATA);
    }
    out->cbData = static_cast<DWORD>(n + overhead);
    out->pbData = blob;
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB const* in, LPWSTR* description, DATA_BLOB const*, void*, void*, DWORD,
                        DATA_BLOB* out) {
    // Cleared before any check, so the caller never sees a stale pointer, even on failure. Blobs
    // store no description.
    if (description) *description = nullptr;
    if (!valid_in(in) || !out) return fail(ERROR_INVALID_PARAMETER);
    std::size_t const total = in->cbData;
    // The length test must come before memcmp and the offsets below, which all assume at least 52
    // bytes.
    if (total < overhead || total > (1u << 30) || std::memcmp(in->pbData, blob_magic, sizeof blob_magic) != 0)
        return fail(error_invalid_data);
    UserId const id = user_id(current_user());
    // Compared before the key is looked up, so another user's blob reports a key problem and not
    // damaged data.
    if (std::memcmp(in->pbData + sizeof blob_magic, id.data(), id.size()) != 0) return fail(nte_bad_key_state);
    UserKey key;
    // Never creates a key here: a fresh one could not open an existing blob.
    if (!user_key(id, false, key)) return fail(nte_bad_key_state);

    std::size_t const n = total - overhead;
    BYTE const* nonce = in->pbData + head_size;
    BYTE const* cipher = nonce + nonce_size;
    std::array<BYTE, tag_size> tag;
    std::memcpy(tag.data(), cipher + n, tag_size);
    BYTE* plain = alloc_blob(n);
    if (!plain) return fail(ERROR_NOT_ENOUGH_MEMORY);

    CipherCtx ctx;
    int outl = 0;
    BYTE tail[16];
    // Mirrors the encryption order. The expected tag must be set before the final call, which is
    // what checks it; until then `plain` holds unverified bytes and is not handed out.
    bool const ok = ctx.p && EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.p, nullptr, &outl, in->pbData, static_cast<int>(head_size)) == 1 &&
                    (n == 0 || EVP_DecryptUpdate(ctx.p, plain, &outl, cipher, static_cast<int>(n)) == 1) &&
                    EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.p, tail, &outl) == 1;
    if (!ok) {
        LocalFree(plain);  // wipes what was decrypted before the tag was checked
        return fail(error_invalid_data);
    }
    out->cbData = static_cast<DWORD>(n);
    out->pbData = plain;
    return TRUE;
}

// Accepts only null or a pointer from alloc_blob(), because it reads the size from 16 bytes before
// `mem`. The contents are wiped before they are freed, and the result is nullptr in both cases.
void* LocalFree(void* mem) {
    if (!mem) return nullptr;
    auto* raw = static_cast<std::uint8_t*>(mem) - alloc_head;
    std::size_t n = 0;
    std::memcpy(&n, raw, sizeof n);
    OPENSSL_cleanse(mem, n);
    std::free(raw);
    return nullptr;
}

namespace sim {

// Takes effect from the next call on; a protect or unprotect call already running keeps the id it
// has computed.
void set_protect_user(std::string const& name) {
    std::lock_guard lk(s_mutex);
    s_user = name;
}

std::string protect_user() { return current_user(); }

void set_protect_failure(bool fail) { s_fail_protect.store(fail); }

// Works out the path only and creates nothing.
std::filesystem::path protect_key_file() { return key_file_for(user_id(current_user())); }

}  // namespace sim

}  // namespace win
