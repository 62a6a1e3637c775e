#pragma once
// A loopback plain-HTTP server for the HTTP client's tests, on POSIX sockets here and Winsock on
// Windows, so the same tests hold libcurl and WinHTTP to one behaviour. Each connection gets one
// raw reply chosen by the test, then closes; a reply may instead hold the connection open until
// the server goes, for the time-out cases.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unit/base/request_log.h"

namespace http_test {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket no_socket = INVALID_SOCKET;
inline void close_socket(Socket s) { ::closesocket(s); }
inline void start_sockets() {
    static bool const started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup");
}
#else
using Socket = int;
inline constexpr Socket no_socket = -1;
inline void close_socket(Socket s) { ::close(s); }
inline void start_sockets() {}
#endif

// A socket bound to 127.0.0.1 at a port the system picked.
inline Socket bind_loopback(int* port) {
    start_sockets();
    Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s == no_socket || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("bind");
    *port = ntohs(addr.sin_port);
    return s;
}

// A loopback port nothing listens on (bound once, then released).
inline int closed_port() {
    int port = 0;
    close_socket(bind_loopback(&port));
    return port;
}

struct Reply {
    std::string bytes;  // sent as they are
    bool hold = false;  // then keep the connection open until the server goes
};

class Server : public RequestLog {
public:
    using Respond = std::function<Reply(std::string const& head)>;

    explicit Server(Respond respond) : m_respond(std::move(respond)) {
        m_listen = bind_loopback(&m_port);
        if (::listen(m_listen, 16) != 0) throw std::runtime_error("listen");
        m_thread = std::thread([this] { serve(); });
    }
    ~Server() {
        {
            std::lock_guard lk(m_stop_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        // What wakes a blocked accept: closing the socket on Windows, shutting it down here.
#ifdef _WIN32
        close_socket(m_listen);
        m_thread.join();
#else
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close_socket(m_listen);
#endif
    }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    int port() const { return m_port; }

private:
    void serve() {
        for (;;) {
            Socket fd = ::accept(m_listen, nullptr, nullptr);
            if (fd == no_socket) return;
            connected();
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                int n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            add_head(head);
            Reply const reply = m_respond(head);
            std::size_t done = 0;
            while (done < reply.bytes.size()) {
                int n = ::send(fd, reply.bytes.data() + done, static_cast<int>(reply.bytes.size() - done), 0);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (reply.hold) {
                std::unique_lock lk(m_stop_lock);
                m_wake.wait(lk, [&] { return m_stopping; });
            }
            close_socket(fd);
        }
    }

    Respond m_respond;
    Socket m_listen = no_socket;
    int m_port = 0;
    std::mutex m_stop_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;  // last: joined before the members it uses go
};

}  // namespace http_test
