// Window: a light reference by label; every call is carried out on the event loop.

#include "platform/webview/app_impl.h"
#include "platform/webview/window_knobs.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace webview {
namespace {

// The code is read before any string is built, since a later system call could overwrite it.
base::Error last_error(char const* call) {
    win::DWORD code = win::GetLastError();
    return base::make_error(std::string(call) + ": " + win::system_message(code), static_cast<int>(code));
}

// Scale of the monitor under the window's centre, so a window across two monitors takes the one
// holding its middle point. 96 DPI is scale 1, thus 144 gives 1.5. A failed query gives 1.0 rather
// than an error.
double scale_of(win::HWND hwnd) {
    win::RECT r;
    if (!win::GetWindowRect(hwnd, &r)) return 1.0;
    win::POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    win::HMONITOR mon = win::MonitorFromPoint(centre, win::MONITOR_DEFAULTTONEAREST);
    win::UINT dx = 0, dy = 0;
    if (mon == nullptr || win::GetDpiForMonitor(mon, win::MDT_EFFECTIVE_DPI, &dx, &dy) != win::S_OK || dx == 0)
        return 1.0;
    return dx / 96.0;
}

}  // namespace

namespace detail {

// Runs `fn(hwnd)` on the event loop for the window `label` and waits; fails when the window is gone.
base::Status with_window(App& app, std::string const& label, std::function<base::Status(win::HWND)> const& fn) {
    App::Impl& impl = app.impl();
    // The label is looked up in the same loop task that uses the handle, so fn gets the handle as
    // it stands at that moment. Capturing by reference works because the caller waits here.
    return impl.on_loop([&]() -> base::Status {
        auto hwnd = impl.hwnd_of(label);
        if (!hwnd) return base::make_error("window `" + label + "` not found");
        return fn(*hwnd);
    });
}

void sync_bounds(App& app, std::string const& label, win::HWND hwnd) {
    // The page fills the client area; a framed window's frame is the system's, not the page's.
    win::RECT r;
    // Screen point (0, 0) in client coordinates is the client area's screen origin negated. With
    // the client area at (100, 50) it becomes (-100, -50), and negating it again passes 100 and 50
    // to the engine.
    win::POINT origin{0, 0};
    if (!win::GetClientRect(hwnd, &r) || !win::ScreenToClient(hwnd, &origin)) return;
    (void)app.engine().set_bounds(label, -origin.x, -origin.y, static_cast<std::uint32_t>(r.right - r.left),
                                  static_cast<std::uint32_t>(r.bottom - r.top), scale_of(hwnd));
}

}  // namespace detail

base::Result<win::HWND> Window::hwnd() const {
    if (m_app == nullptr) return base::make_error("no window");
    win::HWND out = nullptr;
    App::Impl& impl = m_app->impl();
    auto st = detail::with_window(*m_app, m_label, [&](win::HWND h) -> base::Status {
        // The window table is shared with threads outside the loop, such as those calling
        // set_window_hwnd_fails, so even loop code locks it.
        std::lock_guard lock(impl.mutex);
        auto it = impl.windows.find(m_label);
        if (it != impl.windows.end() && it->second.hwnd_fails)
            return base::make_error("the native handle of window `" + m_label + "` cannot be read");
        out = h;
        return {};
    });
    if (!st) return st.error();
    return out;
}

base::Status Window::show() const {
    if (m_app == nullptr) return base::make_error("no window");
    return detail::with_window(*m_app, m_label, [&](win::HWND h) {
        win::ShowWindow(h, win::SW_SHOW);  // answers the previous visibility, not a failure; the engine follows
        return base::Status();
    });
}

base::Status Window::hide() const {
    if (m_app == nullptr) return base::make_error("no window");
    return detail::with_window(*m_app, m_label, [&](win::HWND h) {
        win::ShowWindow(h, win::SW_HIDE);
        return base::Status();
    });
}

base::Status Window::set_focus() const {
    if (m_app == nullptr) return base::make_error("no window");
    return detail::with_window(*m_app, m_label, [](win::HWND h) -> base::Status {
        // The system may refuse the foreground to a process; that refusal is returned as an error.
        if (!win::SetForegroundWindow(h)) return last_error("SetForegroundWindow");
        return {};
    });
}

base::Status Window::set_position(std::int32_t x, std::int32_t y) const {
    if (m_app == nullptr) return base::make_error("no window");
    return detail::with_window(*m_app, m_label, [&](win::HWND h) -> base::Status {
        // The flags leave size, stacking order and activation alone, so the zero width and height
        // are ignored.
        if (!win::SetWindowPos(h, nullptr, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE))
            return last_error("SetWindowPos");
        return {};
    });
}

// Sets the outer size, frame included, so on a framed window inner_size() afterwards reports less
// than was asked for here.
base::Status Window::set_size(std::uint32_t width, std::uint32_t height) const {
    if (m_app == nullptr) return base::make_error("no window");
    return detail::with_window(*m_app, m_label, [&](win::HWND h) -> base::Status {
        if (!win::SetWindowPos(h, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                               win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE))
            return last_error("SetWindowPos");
        return {};
    });
}

base::Result<PhysicalSize> Window::inner_size() const {
    if (m_app == nullptr) return base::make_error("no window");
    PhysicalSize size;
    auto st = detail::with_window(*m_app, m_label, [&](win::HWND h) -> base::Status {
        win::RECT r;
        if (!win::GetClientRect(h, &r)) return last_error("GetClientRect");
        // Client coordinates start at 0, so the differences are the width and height of the area
        // without the frame.
        size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
        return {};
    });
    if (!st) return st.error();
    return size;
}

base::Result<PhysicalSize> Window::outer_size() const {
    if (m_app == nullptr) return base::make_error("no window");
    PhysicalSize size;
    auto st = detail::with_window(*m_app, m_label, [&](win::HWND h) -> base::Status {
        win::RECT r;
        if (!win::GetWindowRect(h, &r)) return last_error("GetWindowRect");
        // The rectangle is in screen coordinates, so a window from x 100 to x 900 is 800 wide.
        size = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
        return {};
    });
    if (!st) return st.error();
    return size;
}

base::Result<double> Window::scale_factor() const {
    if (m_app == nullptr) return base::make_error("no window");
    double scale = 1.0;
    auto st = detail::with_window(*m_app, m_label, [&](win::HWND h) {
        // Because scale_of falls back to 1.0, an error from this method means the task could not
        // be carried out, not that the DPI query failed.
        scale = scale_of(h);
        return base::Status();
    });
    if (!st) return st.error();
    return scale;
}

base::Status Window::close() const {
    if (m_app == nullptr) return base::make_error("no window");
    App::Impl& impl = m_app->impl();
    return impl.on_loop([&]() -> base::Status {
        // Lookup and close share one loop task, so no other loop task can remove the window
        // between them.
        if (!impl.hwnd_of(m_label)) return base::make_error("window `" + m_label + "` not found");
        impl.close_window(m_label);
        return {};
    });
}

// Does not wait for delivery. From another thread, success means only that the task was queued; a
// window that is missing is not reported here.
base::Status Window::emit(std::string const& event, Json const& payload) const {
    if (m_app == nullptr) return base::make_error("no window");
    App::Impl* impl = &m_app->impl();
    // The task can outlive this Window and the caller's arguments, so it holds its own copies of
    // label, event and payload.
    std::string label = m_label;
    auto task = [impl, label, event, payload] { impl->deliver_event(label, event, payload); };
    // On the loop thread the event is delivered before emit returns, ahead of tasks still queued.
    if (impl->on_loop_thread()) {
        task();
        return {};
    }
    if (!impl->post(std::move(task))) return base::make_error("the event loop has ended");
    return {};
}

// Reads the flag under the lock without a trip through the event loop, so it does not wait for the
// loop. An unknown label gives false.
bool Window::is_plain_webview_window() const {
    if (m_app == nullptr) return false;
    App::Impl& impl = m_app->impl();
    std::lock_guard lock(impl.mutex);
    auto it = impl.windows.find(m_label);
    return it != impl.windows.end() && it->second.plain;
}

namespace {

// The member pointer picks which flag of the window's state to write, so both setters share one
// lookup and lock. A label with no window is ignored, and nothing is stored for a window created
// later.
void set_knob(App& app, std::string const& label, bool App::Impl::WindowState::*knob, bool value) {
    App::Impl& impl = app.impl();
    std::lock_guard lock(impl.mutex);
    if (auto it = impl.windows.find(label); it != impl.windows.end()) it->second.*knob = value;
}

}  // namespace

void set_window_plain(App& app, std::string const& label, bool plain) {
    set_knob(app, label, &App::Impl::WindowState::plain, plain);
}

void set_window_hwnd_fails(App& app, std::string const& label, bool fails) {
    set_knob(app, label, &App::Impl::WindowState::hwnd_fails, fails);
}

}  // namespace webview
