#pragma once
// The browser's top-level windows on an X display, adjusted the way the desktop's own windows
// are configured: their title, whether the window manager frames them and whether the taskbar
// lists them. The browser has no switch for either, so the window manager is asked directly
// through the window's properties, where it honours them.
//
// Thread-safe: each call opens its own display connection.

#include <cstdint>
#include <memory>
#include <string>

namespace webview::x11 {

using XWindow = unsigned long;

struct WindowLook {
    std::string title;
    bool decorations = true;
    bool skip_taskbar = false;
};

// The top-level window whose title is `title`, waiting for it up to `timeout_ms`; 0 when none
// appeared (or there is no display).
XWindow find_window_titled(std::string const& title, std::uint64_t timeout_ms);
// Sets the title, the frame and the taskbar state; false when the display cannot be reached.
bool apply_look(XWindow window, WindowLook const& look);
// Keeps windows' titles: the browser writes a page's title over its window's whenever the page
// loads or retitles itself, and each such write is answered by writing the window's own back.
// One thread with its own display connection, from the first keep() to the destructor.
class TitleKeeper {
public:
    TitleKeeper();
    ~TitleKeeper();
    TitleKeeper(TitleKeeper const&) = delete;
    TitleKeeper& operator=(TitleKeeper const&) = delete;
    void keep(XWindow window, std::string const& title);
    void forget(XWindow window);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace webview::x11
