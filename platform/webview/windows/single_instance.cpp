// The guard on a named pipe of one instance. Creating it is the claim: a second creation fails
// while it exists (FILE_FLAG_FIRST_PIPE_INSTANCE on Windows; Wine ignores that flag, but not the
// limit of one instance, ERROR_PIPE_BUSY). Its DACL lets only this user in, and
// each side checks that the process at the other end runs as this user. A hand-over is its
// length (4 bytes, little-endian) and its bytes, answered by "ok".

#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <thread>

#include "platform/base/process_signals.h"
#include "platform/base/text.h"
#include "platform/webview/single_instance.h"

namespace webview {
namespace fs = std::filesystem;
namespace {

// How long a later process tries to reach a first one that is busy with another hand-over or
// between two of them.
constexpr int connect_tries = 100;
constexpr DWORD connect_retry_ms = 20;
// Neither side waits longer than this for the other's bytes (a stuck peer must not hang either).
constexpr DWORD io_timeout_ms = 5000;
constexpr DWORD pipe_buffer_bytes = 64 * 1024;

std::wstring wide(std::string const& utf8) {
    std::u16string w = base::to_utf16(utf8);
    return std::wstring(w.begin(), w.end());
}

base::Error last_error(std::string const& what) {
    DWORD code = ::GetLastError();
    return base::make_error(what + " (error " + std::to_string(code) + ")", static_cast<int>(code));
}

// A process's user (TokenUser), as the bytes of its SID; empty when it cannot be read.
std::vector<BYTE> user_sid_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    std::vector<BYTE> sid;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        sid.assign(static_cast<BYTE*>(s), static_cast<BYTE*>(s) + ::GetLengthSid(s));
    }
    ::CloseHandle(token);
    return sid;
}

std::vector<BYTE> const& my_sid() {
    static std::vector<BYTE> const sid = user_sid_of(::GetCurrentProcess());
    return sid;
}

std::string sid_text(std::vector<BYTE> const& sid) {
    LPWSTR text = nullptr;
    if (sid.empty() || !::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
    std::u16string w(reinterpret_cast<char16_t const*>(text));
    ::LocalFree(text);
    return base::to_utf8(w);
}

bool process_is_same_user(ULONG pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return false;
    std::vector<BYTE> sid = user_sid_of(process);
    ::CloseHandle(process);
    return !sid.empty() && sid == my_sid();
}

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// Completes an overlapped call that `started` (its return value), waiting up to `ms` or until
// `stop` is set; false on failure, time-out or stop (then the call is cancelled).
bool finish(HANDLE file, OVERLAPPED& ov, BOOL started, DWORD* bytes, HANDLE stop, DWORD ms) {
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    HANDLE waits[2] = {ov.hEvent, stop};
    DWORD w = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, ms);
    if (w != WAIT_OBJECT_0) {
        ::CancelIoEx(file, &ov);
        ::GetOverlappedResult(file, &ov, bytes, TRUE);
        return false;
    }
    return ::GetOverlappedResult(file, &ov, bytes, FALSE) != 0;
}

bool read_exact(HANDLE file, char* out, std::size_t n, HANDLE event, HANDLE stop) {
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        DWORD got = 0;
        BOOL started = ::ReadFile(file, out + done, static_cast<DWORD>(n - done), nullptr, &ov);
        if (!finish(file, ov, started, &got, stop, io_timeout_ms) || got == 0) return false;
        done += got;
    }
    return true;
}

bool write_all(HANDLE file, std::string const& bytes, HANDLE event, HANDLE stop) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        DWORD put = 0;
        BOOL started = ::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), nullptr, &ov);
        if (!finish(file, ov, started, &put, stop, io_timeout_ms) || put == 0) return false;
        done += put;
    }
    return true;
}

std::string framed(std::string const& bytes) {
    auto n = static_cast<std::uint32_t>(bytes.size());
    std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                    static_cast<char>(n >> 24)};
    return out + bytes;
}

// Reads one framed message; nullopt on error, time-out or an oversized message.
std::optional<std::string> read_framed(HANDLE file, HANDLE event, HANDLE stop) {
    unsigned char head[4];
    if (!read_exact(file, reinterpret_cast<char*>(head), 4, event, stop)) return std::nullopt;
    std::uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
    if (n > detail::max_hand_over_bytes) return std::nullopt;
    std::string bytes(n, '\0');
    if (!read_exact(file, bytes.data(), n, event, stop)) return std::nullopt;
    return bytes;
}

// Connects to the first process and hands `mine` over. nullopt: nobody can take it now (the
// pipe is busy or gone); try again.
std::optional<base::Status> try_hand_over(std::wstring const& name, HandOver const& mine) {
    Handle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.h == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (code == ERROR_PIPE_BUSY) ::WaitNamedPipeW(name.c_str(), connect_retry_ms);
        if (code == ERROR_PIPE_BUSY || code == ERROR_FILE_NOT_FOUND) return std::nullopt;
        return base::Status(last_error("single-instance pipe"));
    }
    // Only a process of the same user may receive our arguments and directory.
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.h, &server) || !process_is_same_user(server))
        return base::Status(base::make_error("single-instance channel is held by another user"));
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (event.h == nullptr) return base::Status(last_error("single-instance event"));
    char ack[2];
    bool acked = write_all(pipe.h, framed(detail::hand_over_bytes(mine)), event.h, nullptr) &&
                 read_exact(pipe.h, ack, sizeof ack, event.h, nullptr) && std::string(ack, 2) == "ok";
    if (!acked) return base::Status(base::make_error("the running instance did not take the hand-over"));
    return base::Status();
}

}  // namespace

struct SingleInstanceGuard::State {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;   // set by the guard's destructor
    HANDLE event = nullptr;  // the server's overlapped calls
    std::function<void(HandOver)> on_hand_over;
    std::thread server;
};

namespace {

// One connected client: checked, read, answered; then the server waits (bounded) for it to close
// its end, so the answer is read before the pipe is disconnected.
void serve_client(SingleInstanceGuard::State* s) {
    ULONG client = 0;
    if (!::GetNamedPipeClientProcessId(s->pipe, &client) || !process_is_same_user(client)) return;
    auto bytes = read_framed(s->pipe, s->event, s->stop);
    std::optional<HandOver> h;
    if (bytes) h = detail::parse_hand_over(*bytes);
    if (!h || !write_all(s->pipe, "ok", s->event, s->stop)) return;
    char rest;
    (void)read_exact(s->pipe, &rest, 1, s->event, s->stop);
    s->on_hand_over(std::move(*h));
}

void serve(SingleInstanceGuard::State* s) {
    base::prepare_thread_for_faults();
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = s->event;
        DWORD unused = 0;
        BOOL started = ::ConnectNamedPipe(s->pipe, &ov);
        bool connected = !started && ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected) connected = finish(s->pipe, ov, started, &unused, s->stop, INFINITE);
        DWORD why = ::GetLastError();
        if (::WaitForSingleObject(s->stop, 0) == WAIT_OBJECT_0) return;
        if (connected) serve_client(s);
        ::DisconnectNamedPipe(s->pipe);
        // A client that came and went before it was seen leaves ERROR_NO_DATA; anything else
        // means the pipe no longer serves.
        if (!connected && why != ERROR_NO_DATA) return;
    }
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::shared_ptr<State> state) : m_state(std::move(state)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    ::SetEvent(m_state->stop);
    if (m_state->server.joinable()) m_state->server.join();
    ::CloseHandle(m_state->pipe);  // releases the claim
    ::CloseHandle(m_state->event);
    ::CloseHandle(m_state->stop);
}

base::Result<fs::path> single_instance_socket_path(std::string const& identifier) {
    std::string sid = sid_text(my_sid());
    if (sid.empty()) return last_error("single-instance pipe: this process's user cannot be read");
    return fs::path(wide("\\\\.\\pipe\\" + detail::channel_name(identifier) + "." + sid));
}

base::Result<InstanceClaim> claim_single_instance(std::string const& identifier, HandOver const& mine,
                                                  std::function<void(HandOver)> on_hand_over) {
    auto where = single_instance_socket_path(identifier);
    if (!where) return where.error();
    std::wstring const name = where->wstring();
    // Full access for this user alone; the protected DACL takes nothing from elsewhere.
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring sddl = wide("D:P(A;;GA;;;" + sid_text(my_sid()) + ")");
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return last_error("single-instance pipe: its access rights cannot be made");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};

    for (int i = 0; i < connect_tries; ++i) {
        HANDLE pipe = ::CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            pipe_buffer_bytes, pipe_buffer_bytes, 0, &sa);
        if (pipe != INVALID_HANDLE_VALUE) {
            ::LocalFree(sd);
            auto state = std::make_shared<SingleInstanceGuard::State>();
            state->pipe = pipe;
            state->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            state->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (state->stop == nullptr || state->event == nullptr) {
                auto err = last_error("single-instance event");
                if (state->stop) ::CloseHandle(state->stop);
                if (state->event) ::CloseHandle(state->event);
                ::CloseHandle(pipe);
                return err;
            }
            state->on_hand_over = std::move(on_hand_over);
            // A plain thread, not registered with the process clock: it blocks on the pipe, not
            // in a wait of the clock, so it must not hold back virtual time.
            state->server = std::thread(serve, state.get());
            InstanceClaim claim;
            claim.guard = std::make_unique<SingleInstanceGuard>(state);
            return claim;
        }
        // The pipe exists: another process holds the claim.
        DWORD const refused = ::GetLastError();
        if (refused != ERROR_ACCESS_DENIED && refused != ERROR_PIPE_BUSY) {
            auto err = last_error("single-instance pipe");
            ::LocalFree(sd);
            return err;
        }
        if (auto done = try_hand_over(name, mine)) {
            ::LocalFree(sd);
            if (!*done) return done->error();
            InstanceClaim claim;
            claim.handed_over = true;
            return claim;
        }
        ::Sleep(connect_retry_ms);
    }
    ::LocalFree(sd);
    return base::make_error("another instance holds the single-instance claim but does not answer");
}

}  // namespace webview
