#include "platform/webview/posix/cdp_connection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"

namespace webview::cdp {

namespace {

struct Reply {
    bool done = false;
    Json result;
    std::optional<std::string> error;
};

// Events waiting for the event thread; more stay in the pipe (and the browser) until there is room.
constexpr std::size_t MAX_QUEUED_EVENTS = 4096;

struct QueuedEvent {
    bool closed = false;  // the last entry: the connection ended
    std::string session, method;
    Json params;
};

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the whole process. The
// signal is blocked for this thread around the write and a signal raised by it is taken back.
ssize_t write_without_sigpipe(int fd, char const* data, std::size_t size) {
    sigset_t pipe_set, old_set, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t r = ::write(fd, data, size);
    int e = errno;
    if (r < 0 && e == EPIPE && !was_pending) {
        timespec zero{};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = e;
    return r;
}

}  // namespace

struct Connection::State {
    int to_browser = -1;
    int from_browser = -1;
    int wake[2] = {-1, -1};  // written by shut() to end the reader's poll
    EventCallback on_event;
    ClosedCallback on_closed;

    std::mutex write_mutex;  // one message at a time on the pipe

    std::mutex mutex;  // guards everything below
    std::condition_variable replies_cv;
    std::condition_variable events_cv;
    std::condition_variable space_cv;  // the reader waits here while the event queue is full
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, Reply> replies;
    std::deque<QueuedEvent> events;
    bool closed = false;
    bool stopping = false;  // shut() was called: the reader must not wait for room any more

    std::thread reader;
    std::thread dispatcher;

    void take_message(std::string const& text);
    void take_parsed(Json const& msg);
    void mark_closed();
    void read_loop();
    void dispatch_loop();
};

void Connection::State::take_message(std::string const& text) {
    // A message whose fields have unexpected types is dropped like one that is not JSON.
    try {
        take_parsed(Json::parse(text, nullptr, false));
    } catch (Json::exception const&) {
    }
}

void Connection::State::take_parsed(Json const& msg) {
    if (msg.is_discarded() || !msg.is_object()) return;
    if (auto id = msg.find("id"); id != msg.end() && id->is_number_unsigned()) {
        std::lock_guard lk(mutex);
        auto it = replies.find(id->get<std::uint64_t>());
        if (it == replies.end()) return;  // a reply nobody waits for (sent with send())
        it->second.done = true;
        if (auto err = msg.find("error"); err != msg.end()) {
            auto text = err->is_object() ? err->find("message") : err->end();
            it->second.error = text != err->end() && text->is_string() ? text->get<std::string>() : "error";
        } else {
            it->second.result = msg.value("result", Json::object());
        }
        replies_cv.notify_all();
        return;
    }
    auto method = msg.find("method");
    if (method == msg.end() || !method->is_string()) return;
    QueuedEvent ev;
    ev.method = method->get<std::string>();
    ev.session = msg.value("sessionId", std::string());
    ev.params = msg.value("params", Json::object());
    std::unique_lock lk(mutex);
    // A page that floods the browser with messages must not grow the host without bound: while the
    // queue is full the reader leaves the rest in the pipe. It reads on while a call waits for its
    // reply, which only the reader can bring in.
    space_cv.wait(lk, [&] { return events.size() < MAX_QUEUED_EVENTS || !replies.empty() || stopping; });
    events.push_back(std::move(ev));
    events_cv.notify_all();
}

void Connection::State::mark_closed() {
    std::lock_guard lk(mutex);
    if (closed) return;
    closed = true;
    QueuedEvent last;
    last.closed = true;
    events.push_back(std::move(last));
    replies_cv.notify_all();
    events_cv.notify_all();
}

void Connection::State::read_loop() {
    base::prepare_thread_for_faults();
    std::string buffer;
    char chunk[65536];
    for (;;) {
        pollfd fds[2] = {{from_browser, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::read(from_browser, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\0', start)) != std::string::npos; start = end + 1)
            take_message(buffer.substr(start, end - start));
        buffer.erase(0, start);
    }
    mark_closed();
}

void Connection::State::dispatch_loop() {
    base::prepare_thread_for_faults();
    for (;;) {
        QueuedEvent ev;
        {
            std::unique_lock lk(mutex);
            base::clock().wait_for(lk, events_cv, base::forever_ms, [&] { return !events.empty(); });
            ev = std::move(events.front());
            events.pop_front();
        }
        space_cv.notify_one();
        if (ev.closed) {
            if (on_closed) on_closed();
            return;
        }
        if (on_event) on_event(ev.session, ev.method, ev.params);
    }
}

Connection::Connection(int to_browser, int from_browser, EventCallback on_event, ClosedCallback on_closed)
    : m_state(std::make_shared<State>()) {
    auto& s = *m_state;
    s.to_browser = to_browser;
    s.from_browser = from_browser;
    s.on_event = std::move(on_event);
    s.on_closed = std::move(on_closed);
    if (::pipe2(s.wake, O_CLOEXEC) != 0) s.wake[0] = s.wake[1] = -1;
    s.reader = std::thread([st = m_state] { st->read_loop(); });
    s.dispatcher = std::thread([st = m_state] { st->dispatch_loop(); });
}

Connection::~Connection() {
    shut();
    auto& s = *m_state;
    if (s.reader.joinable()) s.reader.join();
    // The last owner may be an event callback itself; its thread then finishes on its own.
    if (s.dispatcher.get_id() == std::this_thread::get_id())
        s.dispatcher.detach();
    else if (s.dispatcher.joinable())
        s.dispatcher.join();
    {
        std::lock_guard lk(s.write_mutex);
        if (s.to_browser >= 0) ::close(s.to_browser);
        s.to_browser = -1;
    }
    ::close(s.from_browser);
    if (s.wake[0] >= 0) ::close(s.wake[0]);
    if (s.wake[1] >= 0) ::close(s.wake[1]);
}

void Connection::shut() {
    auto& s = *m_state;
    {
        std::lock_guard lk(s.mutex);
        s.stopping = true;
    }
    s.space_cv.notify_all();
    {
        std::lock_guard lk(s.write_mutex);
        if (s.to_browser >= 0) ::close(s.to_browser);
        s.to_browser = -1;
    }
    if (s.wake[1] >= 0) {
        char one = 1;
        (void)!::write(s.wake[1], &one, 1);
    }
}

bool Connection::closed() const {
    std::lock_guard lk(m_state->mutex);
    return m_state->closed;
}

bool Connection::wait_closed(std::uint64_t timeout_ms) {
    auto& s = *m_state;
    std::unique_lock lk(s.mutex);
    return base::clock().wait_for(lk, s.replies_cv, timeout_ms, [&] { return s.closed; });
}

namespace {

base::Status write_message(Connection::State& s, std::string const& text) {
    std::lock_guard lk(s.write_mutex);
    if (s.to_browser < 0) return base::make_error("the browser connection is closed");
    char const* p = text.c_str();
    std::size_t left = text.size() + 1;  // the terminating NUL ends the message
    while (left > 0) {
        ssize_t n = write_without_sigpipe(s.to_browser, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return base::make_error("the browser connection is closed");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

std::string command_text(std::uint64_t id, std::string const& method, Json params, std::string const& session) {
    Json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    return msg.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

base::Status Connection::send(std::string const& method, Json params, std::string const& session) {
    auto& s = *m_state;
    std::uint64_t id;
    {
        std::lock_guard lk(s.mutex);
        if (s.closed) return base::make_error("the browser connection is closed");
        id = s.next_id++;
    }
    return write_message(s, command_text(id, method, std::move(params), session));
}

base::Result<Json> Connection::call(std::string const& method, Json params, std::string const& session,
                                    std::uint64_t timeout_ms) {
    auto& s = *m_state;
    std::uint64_t id;
    {
        std::lock_guard lk(s.mutex);
        if (s.closed) return base::make_error("the browser connection is closed");
        id = s.next_id++;
        s.replies[id];
    }
    s.space_cv.notify_all();
    if (auto st = write_message(s, command_text(id, method, std::move(params), session)); !st) {
        std::lock_guard lk(s.mutex);
        s.replies.erase(id);
        return st.error();
    }
    std::unique_lock lk(s.mutex);
    base::clock().wait_for(lk, s.replies_cv, timeout_ms, [&] { return s.replies[id].done || s.closed; });
    Reply reply = std::move(s.replies[id]);
    s.replies.erase(id);
    if (!reply.done) {
        return base::make_error(s.closed ? "the browser connection is closed"
                                         : method + ": the browser did not answer in time");
    }
    if (reply.error) return base::make_error(method + ": " + *reply.error);
    return std::move(reply.result);
}

std::string base64_encode(std::string const& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string const& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * (text.size() / 4), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // The block decoder counts the padding as zero bytes.
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace webview::cdp
