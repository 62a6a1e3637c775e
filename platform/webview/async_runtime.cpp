#include "platform/webview/async_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace webview {
namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::size_t workers = 0;
    std::size_t idle = 0;
};

// Never destroyed: detached workers may still wait on it while the process ends.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

void worker_loop() {
    Pool& p = pool();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lk(p.mutex);
            ++p.idle;
            base::clock().wait_for(lk, p.cv, base::forever_ms, [&] { return !p.tasks.empty(); });
            --p.idle;
            task = std::move(p.tasks.front());
            p.tasks.pop_front();
        }
        task();
    }
}

}  // namespace

bool spawn_async(std::function<void()> task) {
    Pool& p = pool();
    std::lock_guard lk(p.mutex);
    p.tasks.push_back(std::move(task));
    // Idle workers not yet woken each take one of the queued tasks.
    if (p.idle >= p.tasks.size() || p.workers >= async_worker_limit) {
        p.cv.notify_one();
        return true;
    }
    // Started under the lock: the new worker waits for it before it looks at the queue.
    if (base::start_thread("fw-async", 0, worker_loop)) {
        ++p.workers;
        return true;
    }
    if (p.workers > 0) return true;  // a running worker will get to it
    p.tasks.pop_back();
    return false;
}

bool async_runtime_idle() {
    Pool& p = pool();
    std::lock_guard lk(p.mutex);
    return p.tasks.empty() && p.idle == p.workers;
}

}  // namespace webview
