#pragma once
// What a loopback test server saw: how many connections it took and the request heads it read.
// Thread-safe: the server's thread adds, the test reads.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace http_test {

class RequestLog {
public:
    int connections() const { return m_connections.load(); }
    std::vector<std::string> heads() {
        std::lock_guard lk(m_lock);
        return m_heads;
    }

protected:
    void connected() { ++m_connections; }
    void add_head(std::string head) {
        std::lock_guard lk(m_lock);
        m_heads.push_back(std::move(head));
    }

private:
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<std::string> m_heads;
};

}  // namespace http_test
