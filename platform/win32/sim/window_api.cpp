// user32's window tree calls over the simulated desktop: creation, queries and changes.
//
// Each call translates its arguments, works on the tables under the desktop lock, and calls out
// (window procedures, enumeration callbacks) only after the lock is dropped. Changes of a window
// that belongs to another pumping thread run on that thread, as Windows does.

#include <unistd.h>

#include <algorithm>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop_state.h"
#include "platform/win32/sim/message_routing.h"
#include "platform/win32/sim/window_changes.h"
#include "platform/win32/user32.h"

namespace win::sim::detail {

// Looks windows up by handle in the shared desktop tables and reads or edits their records under
// DesktopLock. Queries finish inside one locked scope. Enumeration and destruction first copy
// handles, drop the lock for the callbacks, then look each handle up again because it may have
// died meanwhile. Moves, shows and re-parenting run on the window's own thread: they take a
// snapshot, edit, collect the resulting WindowChange and pass it to tell once the lock is gone.
// Errors found there travel back in captured variables, because the last error belongs to the
// calling thread.
void set_error(DWORD code) { win::SetLastError(code); }

namespace {

// Folds only A to Z, so "WorkerW" equals "workerw" but accented letters must match exactly.
bool ascii_iequal(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Null becomes an empty view. The result borrows the caller's string, so text that is to be kept
// must be copied, as CreateWindowExW does.
std::u16string_view view(LPCWSTR s) {
    if (!s) return {};
    std::size_t n = 0;
    while (s[n]) ++n;
    return {s, n};
}

// Truncates to fit and always terminates: "Progman" with max_count 5 stores "Prog" and returns 4,
// the length without the terminator.
int copy_text(std::u16string const& text, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0) return 0;
    auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(max_count - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Depth-first pre-order list of the descendants of `index` (child, its subtree, next sibling).
void collect_descendants(DesktopLock& d, std::uint32_t index, std::vector<HWND>& out) {
    // `index` itself is not added, so DestroyWindow seeds its list with the window before calling
    // this. The lock must stay held for the whole walk, as the recursion iterates live child
    // lists.
    for (auto c : d.at(index).children) {
        out.push_back(d.handle_of(c));
        collect_descendants(d, c, out);
    }
}

// Walks a list of handles copied earlier, so windows created during the walk are not visited.
BOOL enumerate(std::vector<HWND> const& list, WNDENUMPROC proc, LPARAM lParam) {
    for (HWND h : list) {
        {
            // A window destroyed during the walk is skipped, as Windows does.
            DesktopLock d;
            if (!d.find(h)) continue;
        }
        // Called without the lock, so the callback may itself use window calls. Its FALSE ends the
        // walk and becomes the result.
        if (!proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

// Searches direct children only, from the top of the Z order down; a null parent means the
// desktop. A null class or title matches anything, while an empty title matches only untitled
// windows. Finding nothing returns null and leaves the last error alone.
HWND find_child(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title) {
    DesktopLock d;
    std::uint32_t p = desktop_index;
    if (parent != nullptr) {
        if (!d.find(parent)) {
            d.unlock();
            set_error(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        p = hwnd_index(parent);
    }
    auto const& kids = d.at(p).children;
    auto it = kids.begin();
    if (child_after != nullptr) {
        auto* c = d.find(child_after);
        // `child_after` must be a direct child of the searched parent. A live window elsewhere in
        // the tree is refused just like a dead handle.
        it = c ? std::find(kids.begin(), kids.end(), hwnd_index(child_after)) : kids.end();
        if (it == kids.end()) {
            d.unlock();
            set_error(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        ++it;  // the search starts at the window after `child_after`
    }
    for (; it != kids.end(); ++it) {
        auto const& w = d.at(*it);
        if (class_name && !ascii_iequal(w.class_name, view(class_name))) continue;
        if (title && !ascii_iequal(w.title, view(title))) continue;
        return d.handle_of(*it);
    }
    return nullptr;
}

}  // namespace

}  // namespace win::sim::detail

namespace win {

using namespace win::sim::detail;

HWND GetShellWindow() {
    DesktopLock d;
    // The stored handle can outlive its window, so it is looked up before it is given out.
    return d.find(d->shell_window) ? d->shell_window : nullptr;
}

HWND GetDesktopWindow() {
    DesktopLock d;
    return d.handle_of(desktop_index);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        DesktopLock d;
        // Top-level windows are the desktop's direct children. Copying their handles lets the lock
        // go before the first callback.
        for (auto c : d.at(desktop_index).children) list.push_back(d.handle_of(c));
    }
    return enumerate(list, proc, lParam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        DesktopLock d;
        std::uint32_t p = desktop_index;
        if (parent != nullptr) {
            if (!d.find(parent)) {
                d.unlock();
                set_error(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            p = hwnd_index(parent);
        }
        // With a null parent this starts at the desktop and lists windows of every depth, unlike
        // EnumWindows, which stays at the top level.
        collect_descendants(d, p, list);
    }
    return enumerate(list, proc, lParam);
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) { return find_child(nullptr, nullptr, class_name, title); }

HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR title) {
    return find_child(parent, child_after, class_name, title);
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max_count) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return 0;
    if (!buffer || max_count <= 0) {
        d.unlock();
        set_error(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return copy_text(w->class_name, buffer, max_count);
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
    // A missing buffer returns 0 without looking at the window or setting an error, while
    // GetClassNameW reports ERROR_INSUFFICIENT_BUFFER for it.
    if (!buffer || max_count <= 0) return 0;
    std::u16string title;
    {
        DesktopLock d;
        auto* w = d.find_or_fail(hwnd);
        if (!w) return 0;
        // Another program's title is read from the system's copy, without asking that program
        // (so a hung one cannot block the caller).
        if (w->pid != static_cast<DWORD>(::getpid())) return copy_text(w->title, buffer, max_count);
    }
    // The title of a window of this process is read by the window's own thread.
    run_on_window_thread(hwnd, [&] {
        // The first lock was dropped before changing threads, so the window is looked up again. If
        // it died in between, the title stays empty and the call returns 0.
        DesktopLock d;
        if (auto* w = d.find(hwnd)) title = w->title;
        return LRESULT{0};
    });
    return copy_text(title, buffer, max_count);
}

BOOL IsWindow(HWND hwnd) {
    DesktopLock d;
    return d.find(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    DesktopLock d;
    return d.find(hwnd) && d.visible(hwnd_index(hwnd)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w || !rect || w->rect_fails) {
        d.unlock();
        // `w` is only compared with null here; its record must not be read once the lock is
        // dropped.
        set_error(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = d.screen_rect(hwnd_index(hwnd));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w || !rect) {
        d.unlock();
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Client area and window have the same size in this model, with no frame taken off: a window
    // from (100,50) to (900,650) gives (0,0) to (800,600).
    RECT r = d.screen_rect(hwnd_index(hwnd));
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    DesktopLock d;
    if (!d.find(hwnd) || !pt) {
        d.unlock();
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // With the client origin at (100,50), the screen point (130,90) becomes (30,40).
    POINT origin = d.client_origin(hwnd_index(hwnd));  // the desktop window's is the screen's
    pt->x -= origin.x;
    pt->y -= origin.y;
    return TRUE;
}

// A stored value can itself be 0, and success does not clear the last error. A caller that must
// tell 0 from failure has to clear the error first.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE:
        return w->style;
    case GWL_EXSTYLE:
        return w->ex_style;
    case GWLP_HWNDPARENT:
        // The parent for a child window, else the owner.
        if (w->style & WS_CHILD) return reinterpret_cast<LONG_PTR>(d.handle_of(w->parent));
        return reinterpret_cast<LONG_PTR>(w->owner);
    case GWLP_USERDATA:
        return w->user_data;
    case GWLP_ID:
        return w->id;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    default:
        d.unlock();
        set_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// Meant for values that fit a LONG, such as the styles; pointer-sized ones need GetWindowLongPtrW.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWL_STYLE:
        old = w->style;
        w->style = value;
        break;
    case GWL_EXSTYLE:
        old = w->ex_style;
        // A window that turns layered starts without attributes, so GetLayeredWindowAttributes
        // fails until SetLayeredWindowAttributes is called. If the bit was already on, the
        // attributes are kept.
        if ((value & WS_EX_LAYERED) && !(old & WS_EX_LAYERED)) w->layered.reset();
        w->ex_style = value;
        break;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        // Only a top-level window can get an owner here; moving a window inside another is
        // SetParent's work. The handle is stored unchecked, so GetParent, GetWindow and
        // GetAncestor look it up before use.
        if (d.is_top_level(hwnd_index(hwnd))) w->owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_USERDATA:
        old = w->user_data;
        w->user_data = value;
        break;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    default:
        d.unlock();
        set_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    // Fails for a window that is not layered, and for one drawn with UpdateLayeredWindow (no
    // attributes ever set).
    if (!w || !(w->ex_style & WS_EX_LAYERED) || !w->layered) {
        d.unlock();
        set_error(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto [k, a, f] = *w->layered;
    // Each output is optional, and a null pointer just skips that value.
    if (key) *key = k;
    if (alpha) *alpha = a;
    if (flags) *flags = f;
    return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    DesktopLock d;
    auto* w = d.find(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED)) {
        d.unlock();
        set_error(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // From here on GetLayeredWindowAttributes succeeds for this window, until the layered style is
    // taken off and put on again.
    w->layered = std::make_tuple(key, alpha, flags);
    return TRUE;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return nullptr;
    auto index = hwnd_index(hwnd);
    // The desktop has no ancestors. It must leave here, because the climb below stops at a window
    // whose parent is the desktop and would start past that point.
    if (index == desktop_index) return nullptr;
    switch (flags) {
    case GA_PARENT:
        return d.handle_of(w->parent);
    case GA_ROOT:
    case GA_ROOTOWNER: {
        while (d.at(index).parent != desktop_index) index = d.at(index).parent;
        // For a button in a popup dialog owned by a main window, GA_ROOT gives the dialog and
        // GA_ROOTOWNER goes on to the main window.
        HWND root = d.handle_of(index);
        if (flags == GA_ROOT) return root;
        // Then up the owner chain, as GetParent walks it for top-level windows.
        for (int guard = 0; guard < 64; ++guard) {
            // Owners can be set freely through SetWindowLongPtrW, so two popups may own each
            // other; the limit of 64 steps ends such a circle.
            auto* r = d.find(root);
            if (!r || !(r->style & WS_POPUP) || !d.find(r->owner)) break;
            root = r->owner;
        }
        return root;
    }
    default:
        return nullptr;
    }
}

HWND GetParent(HWND hwnd) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return nullptr;
    // A child window's parent; for any other window the owner, but only with WS_POPUP.
    if (w->style & WS_CHILD) return w->parent == 0 ? nullptr : d.handle_of(w->parent);
    // WS_CHILD was tested first, so a window with both bits reports its parent. An owned window
    // with neither bit gives null here, though GetWindow with GW_OWNER still reports its owner.
    if (w->style & WS_POPUP) return d.find(w->owner) ? w->owner : nullptr;
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return nullptr;
    auto index = hwnd_index(hwnd);
    // Children and owner are answered before the parent test, because the desktop has children but
    // no siblings.
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : d.handle_of(w->children.front());
    if (cmd == GW_OWNER) return d.find(w->owner) ? w->owner : nullptr;
    if (w->parent == 0) return nullptr;
    auto const& sib = d.at(w->parent).children;
    // Relies on the tables keeping a window's parent and that parent's child list in step, as
    // SetParent does. For siblings A, B, C from top to bottom, B has A as previous and C as next.
    auto it = std::find(sib.begin(), sib.end(), index);
    switch (cmd) {
    case GW_HWNDFIRST:
        return d.handle_of(sib.front());
    case GW_HWNDLAST:
        return d.handle_of(sib.back());
    case GW_HWNDNEXT:
        return (it + 1) == sib.end() ? nullptr : d.handle_of(*(it + 1));
    case GW_HWNDPREV:
        return it == sib.begin() ? nullptr : d.handle_of(*(it - 1));
    default:
        return nullptr;
    }
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
    DesktopLock d;
    auto* w = d.find_or_fail(hwnd);
    if (!w) return 0;
    if (process_id) *process_id = w->pid;
    return w->tid;
}

HWND GetForegroundWindow() {
    DesktopLock d;
    // The foreground window may have been destroyed since it was recorded; that reads as no
    // foreground window.
    return d.find(d->foreground) ? d->foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    WindowChange change;
    {
        DesktopLock d;
        if (!d.find(hwnd)) {
            d.unlock();
            set_error(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Activation applies to top-level windows, so a child's handle is first traced up to the
        // top-level window that holds it.
        std::uint32_t index = hwnd_index(hwnd);
        while (!d.is_top_level(index)) index = d.at(index).parent;
        activate(d, index, change);
    }
    tell(change);
    return TRUE;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, WNDPROC proc) {
    WindowChange change;
    HWND h = nullptr;
    {
        DesktopLock d;
        if (!class_name) {
            d.unlock();
            set_error(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // Must come before the thread lookup below, whose result is dereferenced without a null
        // check.
        ensure_current_thread(d);
        NewWindow nw;
        nw.class_name = std::u16string(view(class_name));
        nw.title = std::u16string(view(title));
        nw.tid = current_tid();
        nw.pid = d.thread(nw.tid)->pid;
        nw.style = static_cast<LONG_PTR>(style);
        nw.ex_style = static_cast<LONG_PTR>(ex_style);
        // Negative sizes count as zero: x 10 with width -5 gives left and right both 10.
        nw.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        nw.proc = proc;
        // The one `parent` argument has two meanings: the containing window for WS_CHILD, the
        // owner for any other style. Hence null is refused only for a child.
        if (style & WS_CHILD) nw.parent = parent;
        else nw.owner = parent;
        if ((style & WS_CHILD) && parent == nullptr) {
            d.unlock();
            set_error(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (parent != nullptr && !d.find(parent)) {
            d.unlock();
            set_error(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        h = create_window(d, nw);
        if (!h) {
            d.unlock();
            set_error(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto index = hwnd_index(h);
        // Creating a window already visible activates it, but only at the top level and without
        // WS_EX_NOACTIVATE.
        if ((style & WS_VISIBLE) && d.is_top_level(index) && !(ex_style & WS_EX_NOACTIVATE)) activate(d, index, change);
    }
    tell(change);
    return h;
}

BOOL DestroyWindow(HWND hwnd) {
    // Procedures are copied together with their handles, so the calls below need neither the lock
    // nor the window records.
    std::vector<std::pair<HWND, WNDPROC>> procs;
    {
        DesktopLock d;
        auto* w = d.find_or_fail(hwnd);
        if (!w) return FALSE;
        // The desktop is refused even if the thread ids match.
        if (w->tid != current_tid() || hwnd_index(hwnd) == desktop_index) {
            // Only the thread that owns a window may destroy it.
            d.unlock();
            set_error(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        std::vector<HWND> subtree{hwnd};
        collect_descendants(d, hwnd_index(hwnd), subtree);
        for (HWND h : subtree)
            if (auto* r = d.find(h); r && r->proc) procs.emplace_back(h, r->proc);
    }
    // WM_DESTROY reaches the window first, then its children, while they all still exist.
    for (auto [h, proc] : procs) proc(h, WM_DESTROY, 0, 0);
    DesktopLock d;
    // A WM_DESTROY handler ran without the lock and may have destroyed the window already, so it
    // is looked up again.
    if (d.find(hwnd)) destroy_window(d, hwnd_index(hwnd), nullptr);
    desktop_cv().notify_all();
    return TRUE;
}

HWND SetParent(HWND child, HWND new_parent) {
    HWND out = nullptr;
    // The work may run on another thread, where setting the last error would not reach the caller.
    // It is kept here and set after the return.
    DWORD error = 0;
    run_on_window_thread(child, [&] {
        DesktopLock d;
        auto* w = d.find(child);
        if (!w || (new_parent != nullptr && !d.find(new_parent))) {
            error = ERROR_INVALID_WINDOW_HANDLE;
            return LRESULT{0};
        }
        auto index = hwnd_index(child);
        std::uint32_t p = new_parent ? hwnd_index(new_parent) : desktop_index;
        // Putting a window inside itself or its own descendant would make the parent chain
        // circular, and climbs such as GetAncestor's would not end. The setparent_fails switch
        // forces the same failure.
        if (index == desktop_index || is_self_or_descendant(d, index, p) || d->setparent_fails) {
            error = ERROR_INVALID_PARAMETER;
            return LRESULT{0};
        }
        // Read before the parent is overwritten. It also marks success for the code after the
        // call; for a top-level window it is the desktop's handle, not null.
        out = d.handle_of(w->parent);
        auto& old_kids = d.at(w->parent).children;
        old_kids.erase(std::remove(old_kids.begin(), old_kids.end(), index), old_kids.end());
        // The style bits stay as they are. A WS_POPUP window put inside another therefore still
        // gets null from GetParent, which goes by style, while GetAncestor with GA_PARENT gives
        // the new parent.
        w->parent = p;
        // Ownership is kept only at the top level, so a window moved inside another loses its
        // owner.
        if (p != desktop_index) w->owner = nullptr;
        // The window keeps its relative position and lands on top of its new siblings.
        d.at(p).children.insert(d.at(p).children.begin(), index);
        place_in_z(d, index, ZPlace::Top);
        return LRESULT{0};
    });
    if (!out) set_error(error);
    return out;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    BOOL ok = FALSE;
    DWORD error = 0;
    run_on_window_thread(hwnd, [&] {
        WindowChange change;
        {
            DesktopLock d;
            auto* w = d.find(hwnd);
            if (!w) {
                error = ERROR_INVALID_WINDOW_HANDLE;
                return LRESULT{0};
            }
            // These four values are commands, not windows, and must skip the lookup that would
            // reject them. With SWP_NOZORDER the anchor is not checked at all.
            bool special = insert_after == HWND_TOP || insert_after == HWND_BOTTOM || insert_after == HWND_TOPMOST ||
                           insert_after == HWND_NOTOPMOST;
            if (!(flags & SWP_NOZORDER) && !special && !d.find(insert_after)) {
                error = ERROR_INVALID_WINDOW_HANDLE;
                return LRESULT{0};
            }
            auto index = hwnd_index(hwnd);
            // Taken before the first edit, since describe_change below works from the state before
            // and after.
            auto before = snapshot(d, index);
            if (!(flags & SWP_NOZORDER)) {
                bool top_level = d.is_top_level(index);
                if (insert_after == HWND_TOP) {
                    place_in_z(d, index, ZPlace::Top);
                } else if (insert_after == HWND_BOTTOM) {
                    // Sending a top-level window to the bottom also ends its topmost state.
                    if (top_level) w->ex_style &= ~WS_EX_TOPMOST;
                    place_in_z(d, index, ZPlace::Bottom);
                } else if (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
                    if (top_level) {
                        if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
                        else w->ex_style &= ~WS_EX_TOPMOST;
                    }
                    place_in_z(d, index, ZPlace::Top);
                } else if (insert_after != hwnd) {
                    // A sibling anchor puts the window directly below it. The
                    // z_after_non_sibling_moves switch chooses what an anchor under a different
                    // parent does.
                    auto after = hwnd_index(insert_after);
                    if (d.at(after).parent == w->parent) place_in_z(d, index, ZPlace::After, after);
                    else if (d->z_after_non_sibling_moves) place_in_z(d, index, ZPlace::Top);
                    // Otherwise an anchor that is not a sibling leaves the Z order as it is.
                }
            }
            if (!(flags & SWP_NOMOVE)) {
                // A move keeps the size: (10,10)-(110,60) moved to (200,300) becomes
                // (200,300)-(300,350).
                LONG wdt = w->rect.right - w->rect.left, hgt = w->rect.bottom - w->rect.top;
                w->rect = RECT{x, y, x + wdt, y + hgt};
            }
            if (!(flags & SWP_NOSIZE)) {
                // Measured from the left and top just set, so the move has to come first. With cx
                // 50 and cy 20 the example above ends at (250,320); negative sizes count as zero.
                w->rect.right = w->rect.left + std::max(cx, 0);
                w->rect.bottom = w->rect.top + std::max(cy, 0);
            }
            if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
            // Applied after the show flag, so a call with both flags leaves the window hidden.
            if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
            // Tested after the visibility flags, so SWP_SHOWWINDOW can show and activate a hidden
            // window in one call.
            if (!(flags & SWP_NOACTIVATE) && d.is_top_level(index) && (w->style & WS_VISIBLE))
                activate(d, index, change);
            describe_change(d, index, before, insert_after, flags, change);
        }
        tell(change);
        ok = TRUE;
        return LRESULT{0};
    });
    if (!ok) set_error(error);
    return ok;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    BOOL was_visible = FALSE;
    bool found = false;
    run_on_window_thread(hwnd, [&] {
        WindowChange change;
        {
            DesktopLock d;
            if (!d.find(hwnd)) return LRESULT{0};
            found = true;
            auto index = hwnd_index(hwnd);
            // ShowWindow returns the earlier state, not success, so the window's own visible bit
            // must be read before apply_show changes it.
            was_visible = (d.at(index).style & WS_VISIBLE) ? TRUE : FALSE;
            auto before = snapshot(d, index);
            apply_show(d, index, cmd, change);
            // A null anchor would read as HWND_TOP; SWP_NOZORDER marks that no Z order was asked
            // for.
            describe_change(d, index, before, nullptr, SWP_NOZORDER, change);
        }
        tell(change);
        return LRESULT{0};
    });
    // FALSE alone may just mean the window was hidden, so only `found` decides whether an error is
    // set.
    if (!found) set_error(ERROR_INVALID_WINDOW_HANDLE);
    return was_visible;
}

BOOL ShowWindowAsync(HWND hwnd, int cmd) {
    {
        DesktopLock d;
        if (!d.find(hwnd)) {
            d.unlock();
            set_error(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    // Returns without waiting, so TRUE means the request was queued, not that the window changed.
    // The arguments are captured by value because this call may have returned before the work
    // runs.
    post_to_window_thread(hwnd, [hwnd, cmd] {
        WindowChange change;
        {
            DesktopLock d;
            // The window may have been destroyed while the request waited in the queue; the
            // request is then dropped silently.
            auto* w = d.find(hwnd);
            if (!w) return LRESULT{0};
            bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED;
            // A window that refuses to minimise stays unchanged and hears nothing, although the
            // caller is told TRUE. Other show commands still reach it.
            if (minimise && w->refuses_minimize) return LRESULT{0};
            auto index = hwnd_index(hwnd);
            auto before = snapshot(d, index);
            apply_show(d, index, cmd, change);
            describe_change(d, index, before, nullptr, SWP_NOZORDER, change);
        }
        tell(change);
        return LRESULT{0};
    });
    return TRUE;
}

}  // namespace win
