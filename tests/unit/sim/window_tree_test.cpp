// The simulated desktop's window tree: handles, enumeration order, look-ups, the parent and owner
// rules and the Z-order effects of SetParent and SetWindowPos.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"
#include "support/sim_windows.h"

namespace {

using namespace win;
using fwtest::add_foreign;
using fwtest::class_of;
using fwtest::SimDesktop;

std::vector<HWND> top_level() {
    std::vector<HWND> out;
    EnumWindows([](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
                reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent, [](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

// As user32 does, every window that is not a child gets WS_CLIPSIBLINGS; a child keeps its style.
TEST(SimWindowTree, WindowsThatAreNoChildClipTheirSiblings) {
    SimDesktop desk(sim::Scenario::noshell());
    auto proc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    HWND top = CreateWindowExW(0, u"FinwhirlTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, proc);
    HWND child = CreateWindowExW(0, u"FinwhirlTest", u"", WS_CHILD, 0, 0, 5, 5, top, proc);
    ASSERT_TRUE(top && child);
    EXPECT_EQ(GetWindowLongPtrW(top, GWL_STYLE), WS_POPUP | WS_CLIPSIBLINGS);
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE), WS_CHILD);
    DestroyWindow(top);
}

// A destroyed window's handle stops resolving everywhere, and the slot's next window gets a
// different handle.
TEST(SimWindowTree, DestroyedHandleGoesStale) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND a = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, HWND_BOTTOM);
    EXPECT_EQ(class_of(a), u"Finwhirl_WebView");
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(a, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    ASSERT_TRUE(DestroyWindow(a));
    SetLastError(0xDEAD);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(GetClassNameW(a, nullptr, 0), 0);
    RECT r;
    EXPECT_FALSE(GetWindowRect(a, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    HWND b = fwtest::create_own_window(u"Other", RECT{0, 0, 10, 10}, WS_POPUP);
    EXPECT_NE(a, b);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(IsWindow(b));
    DestroyWindow(b);
}

// EnumWindows lists top-level windows top to bottom, the topmost band first; EnumChildWindows
// walks all descendants depth first.
TEST(SimWindowTree, EnumerationOrder) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND low = add_foreign(u"Low", RECT{0, 0, 10, 10});
    HWND top = add_foreign(u"Top", RECT{0, 0, 10, 10}, nullptr, WS_VISIBLE | WS_POPUP, WS_EX_TOPMOST);
    HWND high = add_foreign(u"High", RECT{0, 0, 10, 10});
    EXPECT_EQ(top_level(), (std::vector<HWND>{top, high, low}));

    HWND c1 = add_foreign(u"C1", RECT{0, 0, 5, 5}, low, WS_CHILD | WS_VISIBLE);
    HWND g1 = add_foreign(u"G1", RECT{0, 0, 5, 5}, c1, WS_CHILD | WS_VISIBLE);
    HWND c2 = add_foreign(u"C2", RECT{0, 0, 5, 5}, low, WS_CHILD | WS_VISIBLE);  // on top of c1
    EXPECT_EQ(descendants(low), (std::vector<HWND>{c2, c1, g1}));
}

// FindWindowExW searches direct children only, and "child after" starts at the next sibling.
TEST(SimWindowTree, FindWindowExDirectChildrenOnly) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND host = add_foreign(u"Host", RECT{0, 0, 100, 100});
    HWND mid = add_foreign(u"Mid", RECT{0, 0, 100, 100}, host, WS_CHILD | WS_VISIBLE);
    add_foreign(u"Deep", RECT{0, 0, 100, 100}, mid, WS_CHILD | WS_VISIBLE);
    HWND second = add_foreign(u"Mid", RECT{0, 0, 50, 50}, host, WS_CHILD | WS_VISIBLE);  // above `mid`
    EXPECT_EQ(FindWindowExW(host, nullptr, u"Deep", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"Deep", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(host, nullptr, u"Mid", nullptr), second);
    EXPECT_EQ(FindWindowExW(host, second, u"Mid", nullptr), mid);
    EXPECT_EQ(FindWindowExW(host, mid, u"Mid", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(u"Host", nullptr), host);
    EXPECT_EQ(FindWindowW(u"host", nullptr), host);  // class names compare without case
}

// GetParent, GetAncestor and GWLP_HWNDPARENT for each kind of window.
TEST(SimWindowTree, ParentAndOwnerRules) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND desktop = GetDesktopWindow();
    HWND owner = add_foreign(u"Owner", RECT{0, 0, 100, 100});
    sim::WindowDesc popup_spec;
    popup_spec.class_name = u"Dialog";
    popup_spec.style = WS_POPUP | WS_VISIBLE;
    popup_spec.owner = owner;
    HWND popup = sim::add_window(popup_spec);
    popup_spec.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    HWND overlapped = sim::add_window(popup_spec);
    HWND child = add_foreign(u"Child", RECT{0, 0, 10, 10}, owner, WS_CHILD | WS_VISIBLE);
    HWND grandchild = add_foreign(u"Grand", RECT{0, 0, 10, 10}, child, WS_CHILD | WS_VISIBLE);
    // A popup (not WS_CHILD) re-parented under another window, as the pond window is.
    HWND reparented = add_foreign(u"Pond", RECT{0, 0, 10, 10}, nullptr, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(SetParent(reparented, owner), desktop);

    struct Row {
        char const* name;
        HWND hwnd;
        HWND get_parent, ga_parent, ga_root, hwndparent, gw_owner;
    } const rows[] = {
        {"owned popup", popup, owner, desktop, popup, owner, owner},
        {"owned overlapped", overlapped, nullptr, desktop, overlapped, owner, owner},
        {"child", child, owner, owner, owner, owner, nullptr},
        {"grandchild", grandchild, child, child, owner, child, nullptr},
        {"re-parented popup", reparented, nullptr, owner, owner, nullptr, nullptr},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GetParent(r.hwnd), r.get_parent);
        EXPECT_EQ(GetAncestor(r.hwnd, GA_PARENT), r.ga_parent);
        EXPECT_EQ(GetAncestor(r.hwnd, GA_ROOT), r.ga_root);
        EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(r.hwnd, GWLP_HWNDPARENT)), r.hwndparent);
        EXPECT_EQ(GetWindow(r.hwnd, GW_OWNER), r.gw_owner);
    }
    EXPECT_EQ(GetAncestor(desktop, GA_PARENT), nullptr);
}

// Child rectangles are relative to the parent; iconic top-level windows report the parked place;
// visibility needs every ancestor visible.
TEST(SimWindowTree, RectanglesIconicAndVisibility) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND host = add_foreign(u"Host", RECT{100, 50, 900, 650});
    HWND child = add_foreign(u"Child", RECT{-8, -8, 200, 100}, host, WS_CHILD | WS_VISIBLE);
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r, (RECT{92, 42, 300, 150}));

    ShowWindow(host, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(host));
    ASSERT_TRUE(GetWindowRect(host, &r));
    EXPECT_EQ(r.left, -32000);
    EXPECT_EQ(r.top, -32000);
    ShowWindow(host, SW_RESTORE);
    ASSERT_TRUE(GetWindowRect(host, &r));
    EXPECT_EQ(r, (RECT{100, 50, 900, 650}));

    ShowWindow(host, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_TRUE(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE);
    sim::set_rect_fails(child, true);
    EXPECT_FALSE(GetWindowRect(child, &r));
}

// SetWindowPos's insert-after argument, among the children of one parent (top first).
TEST(SimWindowTree, SetWindowPosZOrder) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND parent = add_foreign(u"Parent", RECT{0, 0, 100, 100});
    HWND other = add_foreign(u"Other", RECT{0, 0, 100, 100});
    HWND c = add_foreign(u"C", RECT{0, 0, 1, 1}, parent, WS_CHILD);
    HWND b = add_foreign(u"B", RECT{0, 0, 1, 1}, parent, WS_CHILD);
    HWND a = add_foreign(u"A", RECT{0, 0, 1, 1}, parent, WS_CHILD);
    HWND w = add_foreign(u"W", RECT{0, 0, 1, 1}, parent, WS_CHILD);
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    struct Row {
        char const* name;
        HWND after;
        std::vector<HWND> order;
    } const rows[] = {
        {"bottom", HWND_BOTTOM, {a, b, c, w}},
        {"top", HWND_TOP, {w, a, b, c}},
        {"after a sibling", b, {a, b, w, c}},
        {"after the last sibling", c, {a, b, c, w}},
        {"after itself", w, {a, b, c, w}},
        {"after a non-sibling leaves Z alone", other, {a, b, c, w}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(SetWindowPos(w, r.after, 0, 0, 0, 0, keep));
        EXPECT_EQ(children(parent), r.order);
    }
    // A stale anchor fails without touching the window.
    HWND gone = add_foreign(u"Gone", RECT{0, 0, 1, 1}, parent, WS_CHILD);
    sim::remove_window(gone);
    EXPECT_FALSE(SetWindowPos(w, gone, 5, 5, 5, 5, SWP_NOACTIVATE));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{0, 0, 1, 1}));
}

// SetWindowPos moves and sizes relative to the parent and shows with SWP_SHOWWINDOW.
TEST(SimWindowTree, SetWindowPosGeometryAndShow) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND parent = add_foreign(u"Parent", RECT{-1920, 0, 1920, 1080});
    HWND w = add_foreign(u"W", RECT{0, 0, 10, 10}, nullptr, WS_POPUP);
    SetParent(w, parent);
    ASSERT_TRUE(SetWindowPos(w, HWND_BOTTOM, -8, -8, 1936, 1096, SWP_SHOWWINDOW | SWP_NOACTIVATE));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{-1928, -8, 8, 1088}));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_NE(GetForegroundWindow(), w);
    // Screen points map into the parent's client coordinates; the desktop's are the screen's.
    POINT p{-8, -8};
    ASSERT_TRUE(ScreenToClient(parent, &p));
    EXPECT_EQ(p.x, 1912);
    EXPECT_EQ(p.y, -8);
    p = POINT{5, 6};
    ASSERT_TRUE(ScreenToClient(GetDesktopWindow(), &p));
    EXPECT_EQ(p.x, 5);
}

// A framed window's client area lies inside its rectangle by its frame: a sizing border, or a
// fixed one, and the title bar; its children and ScreenToClient count from the client corner, and
// AdjustWindowRectEx grows a client rectangle by the same frame.
TEST(SimWindowTree, FramedWindowsClientArea) {
    SimDesktop desk(sim::Scenario::noshell());
    struct Row {
        char const* name;
        LONG_PTR style;
        RECT insets;  // left, top, right, bottom
    } const rows[] = {
        {"popup", WS_POPUP, RECT{0, 0, 0, 0}},
        {"sizing frame", WS_OVERLAPPEDWINDOW, RECT{8, 31, 8, 8}},
        {"fixed frame", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, RECT{7, 30, 7, 7}},
        {"sizing border without caption", WS_POPUP | WS_THICKFRAME, RECT{8, 8, 8, 8}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        HWND w = add_foreign(u"Framed", RECT{100, 200, 900, 800}, nullptr, r.style | WS_VISIBLE);
        RECT client{};
        ASSERT_TRUE(GetClientRect(w, &client));
        EXPECT_EQ(client, (RECT{0, 0, 800 - r.insets.left - r.insets.right, 600 - r.insets.top - r.insets.bottom}));
        POINT p{100, 200};
        ASSERT_TRUE(ScreenToClient(w, &p));
        EXPECT_EQ(p.x, -r.insets.left);
        EXPECT_EQ(p.y, -r.insets.top);
        HWND child = add_foreign(u"Child", RECT{0, 0, 10, 10}, w, WS_CHILD | WS_VISIBLE);
        RECT cr{};
        ASSERT_TRUE(GetWindowRect(child, &cr));
        EXPECT_EQ(cr, (RECT{100 + r.insets.left, 200 + r.insets.top, 110 + r.insets.left, 210 + r.insets.top}));
        RECT grown = client;
        ASSERT_TRUE(AdjustWindowRectEx(&grown, static_cast<DWORD>(r.style), FALSE, 0));
        EXPECT_EQ(grown.right - grown.left, 800);
        EXPECT_EQ(grown.bottom - grown.top, 600);
        sim::remove_window(w);
    }
}

// SetParent returns the old parent, puts the window on top of its new siblings, and refuses a
// loop or a stale handle.
TEST(SimWindowTree, SetParentRules) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND host = add_foreign(u"Host", RECT{0, 0, 100, 100});
    HWND first = add_foreign(u"First", RECT{0, 0, 1, 1}, host, WS_CHILD);
    HWND w = add_foreign(u"W", RECT{0, 0, 1, 1});
    EXPECT_EQ(SetParent(w, host), GetDesktopWindow());
    EXPECT_EQ(children(host), (std::vector<HWND>{w, first}));
    EXPECT_EQ(SetParent(host, w), nullptr);  // a window cannot go below its own child
    EXPECT_EQ(SetParent(w, nullptr), host);
    EXPECT_EQ(GetAncestor(w, GA_PARENT), GetDesktopWindow());
    sim::set_setparent_fails(true);
    EXPECT_EQ(SetParent(w, host), nullptr);
}

// ShowWindowAsync(SW_MINIMIZE) is carried out by the window's thread: not while that thread is
// hung, and not by a window that refuses to be minimised.
TEST(SimWindowTree, ShowWindowAsyncMinimise) {
    SimDesktop desk(sim::Scenario::noshell());
    struct Row {
        char const* name;
        bool hung;
        bool refuses;
        bool minimised;
    } const rows[] = {
        {"ordinary", false, false, true},
        {"hung thread", true, false, false},
        {"refuses", false, true, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        HWND w = add_foreign(u"App", RECT{0, 0, 500, 500}, nullptr, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
        DWORD tid = GetWindowThreadProcessId(w, nullptr);
        sim::set_thread_hung(tid, r.hung);
        sim::set_refuses_minimize(w, r.refuses);
        EXPECT_TRUE(ShowWindowAsync(w, SW_MINIMIZE));
        EXPECT_EQ(IsIconic(w) != FALSE, r.minimised);
        RECT rc;
        GetWindowRect(w, &rc);
        EXPECT_EQ(rc.left == -32000, r.minimised);
    }
}

// Layered attributes: readable only on a layered window that was given some.
TEST(SimWindowTree, LayeredAttributes) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND plain = add_foreign(u"Plain", RECT{0, 0, 10, 10});
    HWND layered = add_foreign(u"Layered", RECT{0, 0, 10, 10}, nullptr, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
    BYTE alpha = 255;
    DWORD flags = 0;
    EXPECT_FALSE(GetLayeredWindowAttributes(plain, nullptr, &alpha, &flags));
    EXPECT_FALSE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags));
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 0, LWA_ALPHA));
    ASSERT_TRUE(SetLayeredWindowAttributes(layered, 0, 0, LWA_ALPHA));
    ASSERT_TRUE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(flags, LWA_ALPHA);
}

}  // namespace
