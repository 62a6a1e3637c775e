// The application's lifetime and its leases, and what it hands out: context, opener, engine.

#include <cstdio>

#include "platform/base/clock.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/opener.h"
#include "platform/webview/window_knobs.h"

namespace webview {

App::App() : m_impl(std::make_unique<Impl>()) {}

App::~App() {
    {
        // Long-lived threads see the end through their leases and let go before anything goes.
        LeaseGate& gate = *m_impl->leases;
        std::unique_lock lock(gate.mutex);
        // Cleared under the same lock that on_end() checks it with, so a wake is either in the
        // list moved out below or run at once by its caller, not lost between the two.
        gate.alive = false;
        auto wakes = std::move(gate.on_end);
        lock.unlock();
        // Run unlocked, because a wake may call alive() or drop a lease, and both lock this mutex.
        for (auto const& wake : wakes) wake();
        lock.lock();
        base::clock().wait_for(lock, gate.cv, base::forever_ms, [&] { return gate.held == 0; });
    }
    // Stopped after the last lease is gone, so a thread still finishing a step under its lease
    // finds the engine running.
    m_impl->engine->stop();
}

struct AppLease::Hold {
    explicit Hold(std::shared_ptr<LeaseGate> g) : gate(std::move(g)) {}
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;
    // Shared, because once held reaches 0 and the lock is free, ~App may finish and destroy Impl
    // before notify_all() below runs; this reference keeps the condition variable in existence.
    std::shared_ptr<LeaseGate> gate;
    ~Hold() {
        {
            std::lock_guard lock(gate->mutex);
            --gate->held;
        }
        gate->cv.notify_all();
    }
};

AppLease App::lease() {
    auto gate = m_impl->leases;
    {
        std::lock_guard lock(gate->mutex);
        ++gate->held;
    }
    AppLease lease;
    // Pairs with the increment above: three copies of one lease count as 1 in held, and the last
    // copy to go takes it back to 0.
    lease.m_hold = std::make_shared<AppLease::Hold>(gate);
    lease.m_app = this;
    return lease;
}

// An empty lease answers false. A true answer may turn false right after the return, but the
// application stays until this lease is released.
bool AppLease::alive() const {
    if (!m_hold) return false;
    std::lock_guard lock(m_hold->gate->mutex);
    return m_hold->gate->alive;
}

void AppLease::on_end(std::function<void()> wake) const {
    if (!m_hold) return wake();
    {
        std::lock_guard lock(m_hold->gate->mutex);
        if (m_hold->gate->alive) {
            m_hold->gate->on_end.push_back(std::move(wake));
            return;
        }
    }
    // Reached when the application is already ending; called after the lock is released, as the
    // wake may use the gate itself.
    wake();
}

void set_exit_undeliverable(App& app, bool undeliverable) { app.impl().exit_undeliverable = undeliverable; }

Context const& App::context() const { return m_impl->context; }

base::Status App::open_url(std::string const& url) {
    if (!opener_allows(m_impl->context.capability, url))
        return base::make_error("the address is outside the opener's scope");
    return opener_open_url(url);
}

base::Status App::reveal_path(std::string const& path) { return opener_reveal(path); }

Engine& App::engine() { return *m_impl->engine; }

AssetResponse App::Impl::serve(AssetRequest const& request) {
    if (context.serve) return context.serve(request);
    AssetResponse r;
    r.status = 404;
    return r;
}

void App::Impl::on_engine_notice(std::string const& text) {
    if (reg->engine_report) reg->engine_report(text);
}

void App::Impl::on_engine_failure(std::string const& text) {
    if (reg->engine_report) reg->engine_report(text);
    else std::fprintf(stderr, "webview: engine failure: %s\n", text.c_str());
    bool running;
    {
        std::lock_guard lock(mutex);
        running = state == LoopState::Running;
    }
    // Failures before the loop are the start's, which build() reports; one under the loop is the
    // browser's death, and the program ends.
    if (!running) return;
    // Set before the exit is queued, so it already holds when request_exit runs. The engine calls
    // this on its own threads, while request_exit belongs to the event loop, hence the post.
    browser_lost = true;
    post([this] { request_exit(browser_lost_exit_code); });
}

}  // namespace webview
