// Input latency: from a low-level mouse move entering the hook chain of the simulated desktop to the
// "wallpaper-input" event leaving the host toward the pages (a host listener of the framework's
// emit, on the event loop), with the program's host attached and its hook installed. Beside it, in
// the same run and interleaved with it, a reference chain of the same three bare thread hand-offs
// (hook thread, forwarder, event loop), each woken through its own condition variable.
//
// Moves come at a 125 Hz mouse's rate; the hook thins moves closer than 16 ms, so about every
// other one reaches the pages, and only those are timed.
//
// Run: bench_input_bench [events] (default 4000).

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/host_on_sim.h"
#include "platform/win32/user32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto event_period = std::chrono::microseconds(8000);  // a 125 Hz mouse
constexpr int hand_offs = 3;
// Moves land over the pond, away from the icons, each at its own point so its emit can be found.
constexpr int x0 = 700, y0 = 300, row = 800;

win::POINT point_of(int i) { return win::POINT{x0 + i % row, y0 + i / row}; }
int index_of(int x, int y) { return (y - y0) * row + (x - x0); }

// One bare hand-off: a queue with its own lock and wake-up, drained by a thread of its own.
struct Stage {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> items;
    bool stop = false;
    void push(int v) {
        {
            std::lock_guard lk(m);
            items.push_back(v);
        }
        cv.notify_one();
    }
    bool pop(int& v) {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return stop || !items.empty(); });
        if (items.empty()) return false;
        v = items.front();
        items.pop_front();
        return true;
    }
};

struct Samples {
    std::vector<Clock::time_point> sent, seen;
    explicit Samples(int n) : sent(n), seen(n) {}
};

struct Summary {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t n = 0;
};

Summary summarise(Samples const& s) {
    std::vector<double> us;
    for (std::size_t i = 0; i < s.sent.size(); ++i)
        if (s.seen[i] != Clock::time_point{}) us.push_back(std::chrono::duration<double, std::micro>(s.seen[i] - s.sent[i]).count());
    std::sort(us.begin(), us.end());
    Summary out;
    out.n = us.size();
    if (us.empty()) return out;
    out.p50 = us[us.size() / 2];
    out.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    out.max = us.back();
    return out;
}

int measure(webview::App& app, int events) {
    Samples host(events), ref(events);
    std::atomic<int> emitted{0};
    app.listen("wallpaper-input", [&](webview::Json const& p) {
        auto const now = Clock::now();
        if (!p.is_array() || p.size() != 3 || p[0] != "move") return;
        int const i = index_of(p[1].get<int>(), p[2].get<int>());
        if (i >= 0 && i < events) host.seen[i] = now;
        ++emitted;
    });

    std::vector<Stage> stages(hand_offs);
    std::vector<std::thread> workers;
    for (int k = 0; k < hand_offs; ++k)
        workers.emplace_back([&, k] {
            int v;
            while (stages[k].pop(v)) {
                if (k + 1 < hand_offs) stages[k + 1].push(v);
                else ref.seen[v] = Clock::now();
            }
        });

    // Timed moves only count when the hook passed them on; the reference times the same ones.
    auto next = Clock::now();
    for (int i = 0; i < events; ++i) {
        next += event_period;
        std::this_thread::sleep_until(next);
        host.sent[i] = Clock::now();
        win::sim::inject_mouse(win::WM_MOUSEMOVE, point_of(i));
        std::this_thread::sleep_until(next + event_period / 2);
        ref.sent[i] = Clock::now();
        stages[0].push(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto& s : stages) {
        {
            std::lock_guard lk(s.m);
            s.stop = true;
        }
        s.cv.notify_one();
    }
    for (auto& w : workers) w.join();
    for (int i = 0; i < events; ++i)
        if (host.seen[i] == Clock::time_point{}) ref.seen[i] = {};

    Summary const h = summarise(host), r = summarise(ref);
    std::printf("input latency, %d moves at 125 Hz, %zu reached the pages (%d emits):\n", events, h.n, emitted.load());
    std::printf("  host: hook chain -> wallpaper-input   p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", h.p50, h.p99, h.max);
    std::printf("  reference: %d bare hand-offs        p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", hand_offs, r.p50, r.p99,
                r.max);
    std::printf("  host - reference at p50: %.1f us   host/reference at p99: %.2f\n", h.p50 - r.p50,
                r.p99 > 0 ? h.p99 / r.p99 : 0.0);
    return h.n > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int const events = argc > 1 ? std::max(10, std::atoi(argv[1])) : 4000;
    benchhost::run_host([events](webview::App& app) { return measure(app, events); });
}
