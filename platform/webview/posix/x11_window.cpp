/*
 * Finds and restyles browser windows from outside, through X properties and client messages.
 * find_window_titled polls the window tree until a title matches, and apply_look writes title,
 * frame hints and taskbar state to the window it is given. TitleKeeper works for longer: callers
 * record titles in a map under a mutex and wake its thread through a pipe, and the thread writes a
 * title back when a property event shows it changed. That thread copies what it needs under the
 * mutex and makes its X calls without it.
 */
#include "platform/webview/posix/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"

namespace webview::x11 {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window can go between two requests about it; Xlib's default answer to that error ends the
// process, so errors are ignored and the requests simply have no effect.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The static initialiser runs once, even with several threads calling, so the process-wide error
// handler is set before the first connection is opened here. The result is null when no display
// can be opened, and callers test for that.
DisplayPtr open_display() {
    static bool const handler = [] {
        XSetErrorHandler(ignore_error);
        return true;
    }();
    (void)handler;
    return DisplayPtr(XOpenDisplay(nullptr));
}

// A missing property, a failed request and an empty title all come back as an empty string. The
// length argument counts 32-bit units, so 1024 asks for at most 4096 bytes.
std::string utf8_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 8) out.assign(reinterpret_cast<char const*>(data), count);
        XFree(data);
    }
    return out;
}

// Browser windows are children of the root, or of a frame the window manager put around them.
Window find_in(Display* d, Window parent, std::string const& title, Atom net_name, int depth) {
    Window root_ret = 0, parent_ret = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &root_ret, &parent_ret, &children, &n)) return 0;
    // Copied so that Xlib's list is freed before the search, which may return early or recurse.
    std::vector<Window> kids(children, children + n);
    if (children) XFree(children);
    for (Window w : kids) {
        if (utf8_property(d, w, net_name) == title || utf8_property(d, w, XA_WM_NAME) == title) return w;
    }
    if (depth > 0) {
        for (Window w : kids)
            if (Window found = find_in(d, w, title, net_name, depth - 1)) return found;
    }
    return 0;
}

void put_title(Display* d, Window w, std::string const& title) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    auto const* bytes = reinterpret_cast<unsigned char const*>(title.data());
    int const len = static_cast<int>(title.size());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes, len);
    XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, len);
}

}  // namespace

XWindow find_window_titled(std::string const& title, std::uint64_t timeout_ms) {
    auto d = open_display();
    if (!d) return 0;
    Atom net_name = XInternAtom(d.get(), "_NET_WM_NAME", False);
    std::uint64_t const end = base::now_ms() + timeout_ms;
    for (;;) {
        // Depth 2 covers the root's children and two levels below them; siblings are compared
        // before any of them is entered. The search precedes the time check, so a timeout of 0
        // still looks once.
        if (Window w = find_in(d.get(), DefaultRootWindow(d.get()), title, net_name, 2)) return w;
        if (base::now_ms() >= end) return 0;
        base::sleep_ms(20);
    }
}

bool apply_look(XWindow window, WindowLook const& look) {
    auto d = open_display();
    if (!d) return false;
    Display* dp = d.get();
    put_title(dp, window, look.title);
    // Motif hints: flags = decorations given (2), then functions, decorations, input mode, status.
    long hints[5] = {2, 0, look.decorations ? 1 : 0, 0, 0};
    Atom motif = XInternAtom(dp, "_MOTIF_WM_HINTS", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the type
    // of hints.
    XChangeProperty(dp, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    if (look.skip_taskbar) {
        Atom state = XInternAtom(dp, "_NET_WM_STATE", False);
        Atom skip = XInternAtom(dp, "_NET_WM_STATE_SKIP_TASKBAR", False);
        // A mapped window's state is changed by asking the window manager; the property is what
        // a window manager reads when it maps the window, and what a look at it shows without one.
        XChangeProperty(dp, window, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char*>(&skip), 1);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = state;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;  // add
        ev.xclient.data.l[1] = static_cast<long>(skip);
        ev.xclient.data.l[3] = 1;  // from an ordinary program
        XSendEvent(dp, DefaultRootWindow(dp), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }
    XFlush(dp);
    // True means the requests were sent, not that the window manager honoured them.
    return true;
}

struct TitleKeeper::State {
    std::mutex mutex;
    std::map<XWindow, std::string> titles;   // guarded by mutex
    std::vector<XWindow> added;              // keep() calls the thread has not taken yet
    bool stop = false;
    // Pipe that interrupts the thread's poll: the thread reads end 0, poke() writes end 1. Both
    // stay -1 until the first keep().
    int wake[2] = {-1, -1};
    std::thread thread;

    void run() {
        auto d = open_display();
        if (!d) return;
        Display* dp = d.get();
        Atom const net_name = XInternAtom(dp, "_NET_WM_NAME", False);
        pollfd fds[2] = {{ConnectionNumber(dp), POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            std::vector<std::pair<XWindow, std::string>> fresh;
            {
                std::lock_guard lk(mutex);
                if (stop) return;
                for (XWindow w : added)
                    if (auto it = titles.find(w); it != titles.end()) fresh.emplace_back(w, it->second);
                added.clear();
            }
            for (auto const& [w, title] : fresh) {
                // Events are selected before the title is written, so a browser write that follows
                // ours is reported.
                XSelectInput(dp, w, PropertyChangeMask);
                put_title(dp, w, title);
            }
            XFlush(dp);
            // Events Xlib has already read into its queue no longer make the socket readable, so
            // the queue is emptied before poll; otherwise a title change could sit there
            // unnoticed.
            while (XPending(dp) > 0) {
                XEvent ev;
                XNextEvent(dp, &ev);
                if (ev.type != PropertyNotify || (ev.xproperty.atom != net_name && ev.xproperty.atom != XA_WM_NAME))
                    continue;
                std::string wanted;
                {
                    std::lock_guard lk(mutex);
                    auto it = titles.find(ev.xproperty.window);
                    if (it == titles.end()) continue;
                    wanted = it->second;
                }
                // Our own write raises property events too, and this comparison ends the cycle. If
                // the browser writes "Page" over "App", the event reads "Page" and "App" is
                // written back; the events from that write read "App" and nothing more is sent.
                if (utf8_property(dp, ev.xproperty.window, ev.xproperty.atom) != wanted)
                    put_title(dp, ev.xproperty.window, wanted);
            }
            XFlush(dp);
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) {
                char buf[64];
                (void)!::read(wake[0], buf, sizeof buf);
            }
        }
    }
    void poke() { (void)!::write(wake[1], "w", 1); }
};

TitleKeeper::TitleKeeper() : m_state(std::make_shared<State>()) {}

TitleKeeper::~TitleKeeper() {
    {
        // The flag is set before the poke, so the woken thread finds it at the top of its loop.
        // The join comes before the pipe is closed because the thread still polls it.
        std::lock_guard lk(m_state->mutex);
        m_state->stop = true;
    }
    if (m_state->thread.joinable()) {
        m_state->poke();
        m_state->thread.join();
    }
    for (int fd : m_state->wake)
        if (fd >= 0) ::close(fd);
}

void TitleKeeper::keep(XWindow window, std::string const& title) {
    std::lock_guard lk(m_state->mutex);
    if (!m_state->thread.joinable()) {
        // Non-blocking, because poke() runs with the mutex held and must not stall on a full pipe.
        // A byte that does not fit is not missed: the unread ones already wake the thread.
        if (::pipe2(m_state->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_state->thread = std::thread([s = m_state.get()] { s->run(); });
    }
    m_state->titles[window] = title;
    m_state->added.push_back(window);
    m_state->poke();
}

void TitleKeeper::forget(XWindow window) {
    std::lock_guard lk(m_state->mutex);
    m_state->titles.erase(window);
}

}  // namespace webview::x11
