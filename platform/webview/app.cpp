// The application: builder, event loop, windows and the event bus.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/webview/app_impl.h"
#include "platform/webview/chromium_engine.h"
#include "platform/webview/context.h"
#include "platform/webview/opener.h"
#include "platform/webview/page_api.h"
#include "platform/webview/panic.h"
#include "platform/webview/window_knobs.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace webview {
namespace {

constexpr char16_t const* window_class = u"Finwhirl_WebView";

// Window procedures get no context pointer here, so the framework's windows are found by handle.
std::mutex s_by_hwnd_mutex;
std::map<win::HWND, App::Impl*> s_by_hwnd;

App::Impl* impl_of(win::HWND hwnd) {
    std::lock_guard lock(s_by_hwnd_mutex);
    auto it = s_by_hwnd.find(hwnd);
    return it == s_by_hwnd.end() ? nullptr : it->second;
}

std::int32_t signed_word(win::LPARAM v, int shift) {
    return static_cast<std::int16_t>((static_cast<std::uintptr_t>(v) >> shift) & 0xFFFF);
}
std::uint32_t unsigned_word(win::LPARAM v, int shift) {
    return static_cast<std::uint32_t>((static_cast<std::uintptr_t>(v) >> shift) & 0xFFFF);
}

// Turns what the desktop tells a framework window into window events.
win::LRESULT window_proc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    App::Impl* impl = impl_of(hwnd);
    if (impl == nullptr) return 0;
    auto label = impl->label_of(hwnd);
    if (!label) return 0;
    WindowEvent ev;
    switch (msg) {
    case win::WM_SIZE:
        if (wParam == win::SIZE_MINIMIZED) return 0;
        ev.kind = WindowEventKind::Resized;
        ev.width = unsigned_word(lParam, 0);
        ev.height = unsigned_word(lParam, 16);
        detail::sync_bounds(*impl->app, *label, hwnd);
        break;
    case win::WM_MOVE:
        ev.kind = WindowEventKind::Moved;
        ev.x = signed_word(lParam, 0);
        ev.y = signed_word(lParam, 16);
        detail::sync_bounds(*impl->app, *label, hwnd);
        break;
    case win::WM_SETFOCUS:
    case win::WM_KILLFOCUS:
        ev.kind = WindowEventKind::Focused;
        ev.focused = msg == win::WM_SETFOCUS;
        break;
    case win::WM_CLOSE:
        ev.kind = WindowEventKind::CloseRequested;
        break;
    case win::WM_DESTROY:
        ev.kind = WindowEventKind::Destroyed;  // destroyed by someone else than the framework
        break;
    default:
        return 0;
    }
    impl->on_window_event(*label, ev);
    return 0;
}

double primary_scale() {
    win::HMONITOR mon = win::MonitorFromPoint(win::POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY);
    win::UINT dx = 0, dy = 0;
    if (mon == nullptr || win::GetDpiForMonitor(mon, win::MDT_EFFECTIVE_DPI, &dx, &dy) != win::S_OK || dx == 0)
        return 1.0;
    return dx / 96.0;
}

std::string init_script(Context const& context, bool opener) {
    std::string script = page_object_script();
    if (opener) script += "\n" + opener_click_script();
    for (auto const& s : context.page_scripts) script += "\n" + s;
    return script;
}

std::string const loop_ended_text = "the event loop has ended";

}  // namespace

bool is_command_window(std::string const& label) {
    return label == "main" || label == "settings" || label == "naming" || label == "owmkey";
}

// --- Builder

Builder::Builder() : m_reg(std::make_shared<Registrations>()) {}

Builder& Builder::plugin_opener() {
    m_reg->order.push_back(Registration::Opener);
    return *this;
}
Builder& Builder::plugin_single_instance(SecondInstanceHandler on_second) {
    m_reg->order.push_back(Registration::SingleInstance);
    m_reg->on_second_instance = std::move(on_second);
    return *this;
}
Builder& Builder::plugin_desktop_background() {
    m_reg->order.push_back(Registration::DesktopBackground);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    m_reg->order.push_back(Registration::InvokeHandler);
    m_reg->command = std::move(handler);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    m_reg->order.push_back(Registration::WindowEventHandler);
    m_reg->window_event = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHandler handler) {
    m_reg->order.push_back(Registration::Setup);
    m_reg->setup = std::move(handler);
    return *this;
}
Builder& Builder::engine(std::unique_ptr<Engine> engine) {
    m_reg->engine = std::move(engine);
    return *this;
}

base::Result<std::unique_ptr<App>> Builder::build(Context context) {
    std::unique_ptr<App> app(new App());
    App::Impl& impl = *app->m_impl;
    impl.app = app.get();
    impl.context = std::move(context);
    impl.reg = m_reg;
    impl.loop_tid = win::GetCurrentThreadId();
    impl.engine = m_reg->engine ? std::move(m_reg->engine) : make_chromium_engine();

    // Plugins start in the order they were registered.
    for (Registration r : m_reg->order) {
        if (r == Registration::Opener) impl.opener = true;
        if (r != Registration::SingleInstance) continue;
        App::Impl* self = &impl;
        auto claim = claim_single_instance(impl.context.identifier, current_process_hand_over(), [self](HandOver h) {
            self->post([self, h = std::move(h)] {
                if (self->reg->on_second_instance) self->reg->on_second_instance(*self->app, h.args, h.cwd);
            });
        });
        if (!claim) return base::make_error("single-instance guard: " + claim.error().message);
        if (claim->handed_over) {
            // The running instance has our arguments; this process ends before any window exists.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        impl.single_instance = std::move(claim->guard);
    }

    if (auto st = impl.engine->start(impl.context, init_script(impl.context, impl.opener), impl); !st)
        return base::make_error("the web engine did not start: " + st.error().message);
    return app;
}

// --- App

App::App() : m_impl(std::make_unique<Impl>()) {}

App::~App() {
    {
        // Long-lived threads see the end through their leases and let go before anything goes.
        LeaseGate& gate = *m_impl->leases;
        std::unique_lock lock(gate.mutex);
        gate.alive = false;
        auto wakes = std::move(gate.on_end);
        lock.unlock();
        for (auto const& wake : wakes) wake();
        lock.lock();
        base::clock().wait_for(lock, gate.cv, base::forever_ms, [&] { return gate.held == 0; });
    }
    m_impl->engine->stop();
    std::lock_guard lock(s_by_hwnd_mutex);
    for (auto it = s_by_hwnd.begin(); it != s_by_hwnd.end();) {
        if (it->second == m_impl.get()) it = s_by_hwnd.erase(it);
        else ++it;
    }
}

int App::run(RunEventHandler on_event) {
    Impl& impl = *m_impl;
    impl.on_run_event = std::move(on_event);
    {
        std::lock_guard lock(impl.mutex);
        impl.loop_tid = win::GetCurrentThreadId();
    }
    // Posting to no window gives this thread its message queue (a thread message cannot reach a
    // thread without one) and wakes the loop for the tasks queued before now.
    win::PostMessageW(nullptr, WM_APP_RUN_TASKS, 0, 0);
    {
        std::lock_guard lock(impl.mutex);
        impl.state = Impl::LoopState::Running;
    }

    for (auto const& config : impl.context.windows) {
        auto w = impl.create_window(config);
        if (!w) panic("failed to create window `" + config.label + "`: " + w.error().message);
    }
    if (impl.reg->setup) {
        if (auto st = impl.reg->setup(*this); !st) panic("Failed to setup app: " + st.error().message);
    }
    if (impl.on_run_event) impl.on_run_event(*this, RunEvent{RunEventKind::Ready, std::nullopt});

    int code = 0;
    win::MSG msg;
    for (;;) {
        win::BOOL got = win::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0) {
            code = 1;
            break;
        }
        if (msg.hwnd == nullptr && msg.message == WM_APP_RUN_TASKS) impl.run_tasks();
        else win::DispatchMessageW(&msg);
    }
    std::map<std::string, Impl::WindowState> remaining;
    {
        std::lock_guard lock(impl.mutex);
        impl.state = Impl::LoopState::Ended;
        impl.tasks.clear();
        remaining.swap(impl.windows);
        impl.page_listeners.clear();
    }
    impl.cv.notify_all();
    // The windows go with the loop that served them; no window events are told after the end.
    for (auto const& [label, w] : remaining) {
        {
            std::lock_guard lock(s_by_hwnd_mutex);
            s_by_hwnd.erase(w.hwnd);
        }
        (void)impl.engine->close_window(label);
        win::DestroyWindow(w.hwnd);
    }
    if (impl.on_run_event) impl.on_run_event(*this, RunEvent{RunEventKind::Exit, code});
    // The browser and its temporary data go with the loop, even when the process ends without
    // destroying the application.
    impl.engine->stop();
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

struct AppLease::Hold {
    explicit Hold(std::shared_ptr<LeaseGate> g) : gate(std::move(g)) {}
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;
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
    lease.m_hold = std::make_shared<AppLease::Hold>(gate);
    lease.m_app = this;
    return lease;
}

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
    wake();
}

void set_exit_undeliverable(App& app, bool undeliverable) { app.impl().exit_undeliverable = undeliverable; }

base::Status App::emit(std::string const& event, Json const& payload) {
    Impl* impl = m_impl.get();
    auto task = [impl, event, payload] {
        std::vector<std::string> labels;
        {
            std::lock_guard lock(impl->mutex);
            for (auto const& [label, w] : impl->windows) labels.push_back(label);
        }
        for (auto const& label : labels) impl->deliver_event(label, event, payload);
        impl->deliver_to_host(event, payload);
    };
    if (impl->on_loop_thread()) {
        task();
        return {};
    }
    if (!impl->post(std::move(task))) return base::make_error(loop_ended_text);
    return {};
}

base::Status App::emit_to(std::string const& label, std::string const& event, Json const& payload) {
    Impl* impl = m_impl.get();
    auto task = [impl, label, event, payload] {
        impl->deliver_event(label, event, payload);
        impl->deliver_to_host(event, payload);
    };
    if (impl->on_loop_thread()) {
        task();
        return {};
    }
    if (!impl->post(std::move(task))) return base::make_error(loop_ended_text);
    return {};
}

void App::listen(std::string const& event, std::function<void(Json const&)> handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->host_listeners.emplace_back(event, std::move(handler));
}

std::optional<Window> App::get_window(std::string const& label) {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->windows.contains(label)) return std::nullopt;
    return Window(this, label);
}

std::vector<Window> App::windows() {
    std::lock_guard lock(m_impl->mutex);
    std::vector<Window> out;
    for (auto const& [label, w] : m_impl->windows) out.push_back(Window(this, label));
    return out;
}

base::Result<Window> App::build_window(WindowConfig config) {
    if (m_impl->on_loop_thread())
        return base::make_error("a window cannot be built on the event-loop thread: it would wait for itself");
    Impl* impl = m_impl.get();
    std::optional<base::Result<Window>> built;
    auto st = impl->on_loop([&] {
        built = impl->create_window(config);
        return *built ? base::Status() : base::Status(built->error());
    });
    if (!st) return st.error();
    return **built;
}

Context const& App::context() const { return m_impl->context; }

bool App::on_main_thread() const { return m_impl->on_loop_thread(); }

base::Status App::open_url(std::string const& url) {
    if (!opener_allows(m_impl->context.capability, url))
        return base::make_error("the address is outside the opener's scope");
    return opener_open_url(url);
}

base::Status App::reveal_path(std::string const& path) { return opener_reveal(path); }

Engine& App::engine() { return *m_impl->engine; }

// --- Impl: loop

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
    if (!posted) return base::make_error(loop_ended_text);
    std::unique_lock lock(mutex);
    base::clock().wait_for(lock, cv, base::forever_ms, [&] { return wait->done || state == LoopState::Ended; });
    if (!wait->done) return base::make_error(loop_ended_text);
    return wait->result;
}

void App::Impl::request_exit(std::optional<int> code) {
    // The host is told but cannot keep the loop running.
    if (on_run_event) on_run_event(*app, RunEvent{RunEventKind::ExitRequested, code});
    win::PostQuitMessage(code.value_or(0));
}

// --- Impl: windows

base::Result<Window> App::Impl::create_window(WindowConfig const& config) {
    {
        std::lock_guard lock(mutex);
        if (windows.contains(config.label))
            return base::make_error("a window with label `" + config.label + "` already exists");
    }
    double scale = primary_scale();
    int width = static_cast<int>(std::lround(config.width * scale));
    int height = static_cast<int>(std::lround(config.height * scale));
    int x = 0, y = 0;
    if (config.center) {
        x = (win::GetSystemMetrics(win::SM_CXSCREEN) - width) / 2;
        y = (win::GetSystemMetrics(win::SM_CYSCREEN) - height) / 2;
    }
    win::DWORD style = static_cast<win::DWORD>(win::WS_POPUP | (config.visible ? win::WS_VISIBLE : 0));
    win::DWORD ex_style = static_cast<win::DWORD>(config.skip_taskbar ? win::WS_EX_TOOLWINDOW : win::WS_EX_APPWINDOW);
    std::u16string title = base::to_utf16(config.title);
    win::HWND hwnd = win::CreateWindowExW(ex_style, window_class, title.c_str(), style, x, y, width, height, nullptr,
                                          window_proc);
    if (hwnd == nullptr) return base::make_error("CreateWindowExW: " + win::system_message(win::GetLastError()));
    {
        std::lock_guard lock(mutex);
        windows[config.label] = WindowState{config, hwnd};
        page_listeners.erase(config.label);
    }
    {
        std::lock_guard lock(s_by_hwnd_mutex);
        s_by_hwnd[hwnd] = this;
    }
    if (auto st = engine->create_window(config); !st) {
        {
            std::lock_guard lock(mutex);
            windows.erase(config.label);
        }
        {
            std::lock_guard lock(s_by_hwnd_mutex);
            s_by_hwnd.erase(hwnd);
        }
        win::DestroyWindow(hwnd);
        return st.error();
    }
    (void)engine->set_bounds(config.label, x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             scale);
    (void)engine->set_visible(config.label, config.visible);
    return window(config.label);
}

void App::Impl::close_window(std::string const& label) {
    if (!hwnd_of(label)) return;
    // A close request is reported and never cancelled.
    WindowEvent ev;
    ev.kind = WindowEventKind::CloseRequested;
    if (reg->window_event) reg->window_event(window(label), ev);
    destroy_window(label);
}

void App::Impl::destroy_window(std::string const& label) {
    win::HWND hwnd = nullptr;
    bool last = false;
    {
        std::lock_guard lock(mutex);
        auto it = windows.find(label);
        if (it == windows.end()) return;
        hwnd = it->second.hwnd;
        windows.erase(it);
        page_listeners.erase(label);
        last = windows.empty();
    }
    {
        std::lock_guard lock(s_by_hwnd_mutex);
        s_by_hwnd.erase(hwnd);
    }
    (void)engine->close_window(label);
    win::DestroyWindow(hwnd);
    WindowEvent ev;
    ev.kind = WindowEventKind::Destroyed;
    if (reg->window_event) reg->window_event(window(label), ev);
    // With no window left the application asks to exit, without an exit code of its own.
    if (last) request_exit(std::nullopt);
}

void App::Impl::dispatch_window_event(std::string const& label, WindowEvent const& event) {
    if (event.kind == WindowEventKind::CloseRequested) return close_window(label);
    if (event.kind == WindowEventKind::Destroyed) return destroy_window(label);
    if (!hwnd_of(label)) return;
    if (reg->window_event) reg->window_event(window(label), event);
}

std::optional<win::HWND> App::Impl::hwnd_of(std::string const& label) {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.hwnd;
}

std::optional<std::string> App::Impl::label_of(win::HWND hwnd) {
    std::lock_guard lock(mutex);
    for (auto const& [label, w] : windows) {
        if (w.hwnd == hwnd) return label;
    }
    return std::nullopt;
}

// --- Impl: events

void App::Impl::deliver_event(std::string const& label, std::string const& event, Json const& payload) {
    {
        std::lock_guard lock(mutex);
        auto it = page_listeners.find(label);
        if (it == page_listeners.end() || !it->second.contains(event)) return;  // the page does not listen
    }
    (void)engine->deliver(label, Json{{"kind", "event"}, {"event", event}, {"payload", payload}});
}

void App::Impl::deliver_to_host(std::string const& event, Json const& payload) {
    std::vector<std::function<void(Json const&)>> handlers;
    {
        std::lock_guard lock(mutex);
        for (auto const& [name, handler] : host_listeners) {
            if (name == event) handlers.push_back(handler);
        }
    }
    for (auto const& h : handlers) h(payload);
}

// --- Impl: engine callbacks

void App::Impl::on_window_event(std::string const& label, WindowEvent const& event) {
    if (on_loop_thread()) return dispatch_window_event(label, event);
    post([this, label, event] { dispatch_window_event(label, event); });
}

void App::Impl::on_page_loaded(std::string const& label, std::string const&) {
    // A new document starts without listeners; the old page's registrations went with it.
    std::lock_guard lock(mutex);
    page_listeners.erase(label);
}

AssetResponse App::Impl::serve(AssetRequest const& request) {
    if (context.serve) return context.serve(request);
    AssetResponse r;
    r.status = 404;
    return r;
}

void App::Impl::on_engine_failure(std::string const& text) {
    std::fprintf(stderr, "webview: engine failure: %s\n", text.c_str());
}

}  // namespace webview
