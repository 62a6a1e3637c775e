// The event loop: the main thread's message loop, the task queue other threads post to, and the
// run events around it.

#include <cstdio>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/panic.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace webview {

int App::run(RunEventHandler on_event) {
    Impl& impl = *m_impl;
    impl.on_run_event = std::move(on_event);
    impl.start_loop();
    impl.start_up();
    // A run whose browser died did not end as asked, however its windows went.
    int code = impl.pump_messages();
    if (impl.browser_lost) code = browser_lost_exit_code;
    impl.end_loop(code);
    return code;
}

bool App::run_on_main_thread(std::function<void()> task) { return m_impl->post(std::move(task)); }

bool App::exit(int code) {
    Impl* impl = m_impl.get();
    if (impl->exit_undeliverable.load()) return false;
    return impl->post([impl, code] { impl->request_exit(code); });
}

void App::cleanup_and_exit(int code) {
    m_impl->engine->stop();
    std::fflush(nullptr);
    std::_Exit(code);
}

bool App::on_main_thread() const { return m_impl->on_loop_thread(); }

void App::Impl::start_loop() {
    {
        std::lock_guard lock(mutex);
        loop_tid = win::GetCurrentThreadId();
    }
    // Posting to no window gives this thread its message queue (a thread message cannot reach a
    // thread without one) and wakes the loop for the tasks queued before now.
    win::PostMessageW(nullptr, WM_APP_RUN_TASKS, 0, 0);
    std::lock_guard lock(mutex);
    state = LoopState::Running;
}

void App::Impl::start_up() {
    for (auto const& config : context.windows) {
        auto w = create_window(config);
        if (!w) panic("failed to create window `" + config.label + "`: " + w.error().message);
    }
    if (reg->setup) {
        if (auto st = reg->setup(*app); !st) panic("Failed to setup app: " + st.error().message);
    }
    if (on_run_event) on_run_event(*app, RunEvent{RunEventKind::Ready, std::nullopt});
}

int App::Impl::pump_messages() {
    win::MSG msg;
    for (;;) {
        win::BOOL got = win::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got < 0) return 1;
        if (msg.hwnd == nullptr && msg.message == WM_APP_RUN_TASKS) run_tasks();
        else win::DispatchMessageW(&msg);
    }
}

void App::Impl::end_loop(int code) {
    std::map<std::string, WindowState> remaining;
    {
        std::lock_guard lock(mutex);
        state = LoopState::Ended;
        tasks.clear();
        remaining.swap(windows);
        page_listeners.clear();
    }
    cv.notify_all();
    // The windows go with the loop that served them; no window events are told after the end.
    for (auto const& [label, w] : remaining) {
        forget_hwnd(w.hwnd);
        (void)engine->close_window(label);
        win::DestroyWindow(w.hwnd);
    }
    if (on_run_event) on_run_event(*app, RunEvent{RunEventKind::Exit, code});
    // The browser and its temporary data go with the loop, even when the process ends without
    // destroying the application.
    engine->stop();
}

bool App::Impl::on_loop_thread() {
    std::lock_guard lock(mutex);
    return state != LoopState::Ended && win::GetCurrentThreadId() == loop_tid;
}

bool App::Impl::post(std::function<void()> task) {
    win::DWORD tid = 0;
    {
        std::lock_guard lock(mutex);
        if (state == LoopState::Ended) return false;
        bool wake = tasks.empty() && state == LoopState::Running;
        tasks.push_back(std::move(task));
        if (!wake) return true;
        tid = loop_tid;
    }
    win::PostThreadMessageW(tid, WM_APP_RUN_TASKS, 0, 0);
    return true;
}

void App::Impl::run_tasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(tasks);
    }
    for (auto& task : batch) task();
}

base::Status App::Impl::on_loop(std::function<base::Status()> fn) {
    if (on_loop_thread()) return fn();
    struct Wait {
        bool done = false;
        base::Status result;
    };
    auto wait = std::make_shared<Wait>();
    bool posted = post([this, wait, fn = std::move(fn)] {
        base::Status r = fn();
        {
            std::lock_guard lock(mutex);
            wait->result = std::move(r);
            wait->done = true;
        }
        cv.notify_all();
    });
    if (!posted) return base::make_error(std::string(loop_ended_text));
    std::unique_lock lock(mutex);
    base::clock().wait_for(lock, cv, base::forever_ms, [&] { return wait->done || state == LoopState::Ended; });
    if (!wait->done) return base::make_error(std::string(loop_ended_text));
    return wait->result;
}

void App::Impl::request_exit(std::optional<int> code) {
    // The host is told but cannot keep the loop running.
    if (on_run_event) on_run_event(*app, RunEvent{RunEventKind::ExitRequested, code});
    win::PostQuitMessage(code.value_or(0));
}

}  // namespace webview
