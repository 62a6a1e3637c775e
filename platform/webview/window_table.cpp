// The window table: the application's windows by label, each also a window of the desktop whose
// window procedure turns the desktop's messages into window events.

#include <algorithm>
#include <cmath>

#include "platform/base/text.h"
#include "platform/webview/app_impl.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace webview {
namespace {

constexpr char16_t const* window_class = u"Finwhirl_WebView";

// The application a framework window belongs to rides in the window itself.
App::Impl* impl_of(win::HWND hwnd) {
    return reinterpret_cast<App::Impl*>(win::GetWindowLongPtrW(hwnd, win::GWLP_USERDATA));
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
    case win::WM_SHOWWINDOW:
        // Whoever shows or hides the window (the framework, or the desktop host), the page's
        // window follows.
        (void)impl->app->engine().set_visible(*label, wParam != 0);
        return 0;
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

// The window's styles follow its options: a frame with a title bar, a sizing border when it can be
// resized and a maximise box when it can be maximised; without decorations a bare popup.
win::DWORD style_of(WindowConfig const& config) {
    if (!config.decorations) return static_cast<win::DWORD>(win::WS_POPUP);
    win::LONG_PTR style = win::WS_OVERLAPPED | win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX;
    if (config.resizable) style |= win::WS_THICKFRAME;
    if (config.maximizable) style |= win::WS_MAXIMIZEBOX;
    return static_cast<win::DWORD>(style);
}

double primary_scale() {
    win::HMONITOR mon = win::MonitorFromPoint(win::POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY);
    win::UINT dx = 0, dy = 0;
    if (mon == nullptr || win::GetDpiForMonitor(mon, win::MDT_EFFECTIVE_DPI, &dx, &dy) != win::S_OK || dx == 0)
        return 1.0;
    return dx / 96.0;
}

}  // namespace

bool App::Impl::is_command_window(std::string const& label) const {
    auto const& labels = context.command_windows;
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void App::Impl::forget_hwnd(win::HWND hwnd) { win::SetWindowLongPtrW(hwnd, win::GWLP_USERDATA, 0); }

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

base::Result<Window> App::Impl::create_window(WindowConfig const& config) {
    {
        std::lock_guard lock(mutex);
        if (windows.contains(config.label))
            return base::make_error("a window with label `" + config.label + "` already exists");
    }
    double scale = primary_scale();
    win::DWORD const frame_style = style_of(config);
    // The configured size is the client area's; the window is larger by its frame.
    win::RECT outer{0, 0, static_cast<win::LONG>(std::lround(config.width * scale)),
                    static_cast<win::LONG>(std::lround(config.height * scale))};
    win::DWORD ex_style = static_cast<win::DWORD>(config.skip_taskbar ? win::WS_EX_TOOLWINDOW : win::WS_EX_APPWINDOW);
    (void)win::AdjustWindowRectEx(&outer, frame_style, win::FALSE, ex_style);
    int width = static_cast<int>(outer.right - outer.left);
    int height = static_cast<int>(outer.bottom - outer.top);
    int x = 0, y = 0;
    if (config.center) {
        x = (win::GetSystemMetrics(win::SM_CXSCREEN) - width) / 2;
        y = (win::GetSystemMetrics(win::SM_CYSCREEN) - height) / 2;
    }
    // A window created visible is activated; one that must not take the focus is shown after,
    // without activation.
    bool const show_quietly = config.visible && !config.focused;
    win::DWORD style = frame_style | static_cast<win::DWORD>(config.visible && !show_quietly ? win::WS_VISIBLE : 0);
    std::u16string title = base::to_utf16(config.title);
    win::HWND hwnd = win::CreateWindowExW(ex_style, window_class, title.c_str(), style, x, y, width, height, nullptr,
                                          window_proc);
    if (hwnd == nullptr) return base::make_error("CreateWindowExW: " + win::system_message(win::GetLastError()));
    detail::add_web_view_children(hwnd);
    detail::show_page_pixels(hwnd, engine->page_frames(config.label));
    {
        std::lock_guard lock(mutex);
        windows[config.label] = WindowState{config, hwnd};
        page_listeners.erase(config.label);
    }
    win::SetWindowLongPtrW(hwnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
    if (auto st = engine->create_window(config); !st) {
        {
            std::lock_guard lock(mutex);
            windows.erase(config.label);
        }
        forget_hwnd(hwnd);
        win::DestroyWindow(hwnd);
        return st.error();
    }
    detail::sync_bounds(*app, config.label, hwnd);
    (void)engine->set_visible(config.label, config.visible);
    if (show_quietly) (void)win::ShowWindow(hwnd, win::SW_SHOWNA);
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
    forget_hwnd(hwnd);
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

void App::Impl::on_window_event(std::string const& label, WindowEvent const& event) {
    if (on_loop_thread()) return dispatch_window_event(label, event);
    post([this, label, event] { dispatch_window_event(label, event); });
}

}  // namespace webview
