// The idle host: the program's host attached on the simulated desktop and left alone, its CPU use
// and wake-ups by thread beside a bare thread that sleeps 8 ms in a loop (the input poller's own
// period, the floor of an idle host), measured over the same seconds.
//
// Run: bench_idle_bench [seconds] (default 60).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "bench/host_on_sim.h"

namespace {

constexpr char const* reference_name = "ref_sleep8ms";
constexpr char const* poller_name = "input_poll";

double percent_of_core(std::uint64_t cpu_ns, double seconds) { return cpu_ns / (seconds * 1e9) * 100.0; }

int measure(int seconds) {
    std::atomic<bool> stop{false};
    std::thread reference([&] {
        pthread_setname_np(pthread_self(), reference_name);
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(8));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reference is in its loop

    auto const self = static_cast<int>(::gettid());
    auto before = benchhost::thread_uses();
    auto const t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto after = benchhost::thread_uses();
    double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop = true;
    reference.join();

    std::printf("idle host over %.1f s, by thread (%% of one core, wakes per second):\n", elapsed);
    double reference_pct = 0, poller_pct = 0, rest_pct = 0;
    for (auto const& [tid, u] : after) {
        if (tid == self) continue;  // this measuring thread
        auto const was = before.count(tid) ? before.at(tid) : benchhost::ThreadUse{};
        double const pct = percent_of_core(u.cpu_ns - was.cpu_ns, elapsed);
        double const wakes = (u.wakes - was.wakes) / elapsed;
        std::printf("  %-16s %6d  %7.3f %%  %7.1f /s\n", u.name.c_str(), tid, pct, wakes);
        if (u.name == reference_name) reference_pct = pct;
        else if (u.name == poller_name) poller_pct += pct;
        else rest_pct += pct;
    }
    std::printf("reference (bare 8 ms sleeper): %.3f %%\n", reference_pct);
    std::printf("poller: %.3f %%   poller/reference: %.2f\n", poller_pct,
                reference_pct > 0 ? poller_pct / reference_pct : 0.0);
    std::printf("everything but the poller: %.3f %%   rest/reference: %.2f\n", rest_pct,
                reference_pct > 0 ? rest_pct / reference_pct : 0.0);
    std::printf("whole host: %.3f %%   host/reference: %.2f\n", poller_pct + rest_pct,
                reference_pct > 0 ? (poller_pct + rest_pct) / reference_pct : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    benchhost::run_host([seconds](webview::App&) { return measure(seconds); });
}
