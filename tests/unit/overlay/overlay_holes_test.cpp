// Overlay holes in the pond window's region on a simulated desktop whose icon layer is split
// inside Progman: which windows count as overlays, when a region is cut, kept, retried or
// given back, and that no region handle is left behind when the window does not take it.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/overlay_holes.h"
#include "support/scenario.h"
#include "support/desk_log.h"

namespace {

using desktest::log_mark;
using desktest::log_since;
using Holes = std::optional<std::vector<win::RECT>>;

// The pond reaches 8 px past a 1920 x 1080 screen on each side, 1936 x 1096 in all. A screen point
// therefore has window coordinates 8 higher.
constexpr win::RECT paved{-8, -8, 1928, 1088};

// A split desktop with a pond window directly under Progman and nothing inside the WorkerW yet.
struct Desk {
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    win::HWND worker = nullptr;
    win::HWND pond = nullptr;

    Desk() {
        desktest::home();
        (void)desktop::split();
        worker = win::sim::shell().wallpaper_workerw;
        win::sim::WindowDesc desc;
        desc.class_name = u"PondWindow";
        desc.style = win::WS_VISIBLE | win::WS_POPUP;
        desc.parent = win::sim::shell().progman;
        desc.rect = paved;
        pond = win::sim::add_window(desc);
        // Whatever an earlier test left under the tag must not hide this test's first line.
        common::log_if_changed("overlay_holes", "test: start");
    }

    win::HWND overlay(win::RECT rect, win::HWND parent = nullptr, bool visible = true,
                      std::u16string cls = u"DesktopGadget") {
        win::sim::WindowDesc desc;
        desc.class_name = std::move(cls);
        desc.style = (visible ? win::WS_VISIBLE : 0) | win::WS_CHILD;
        desc.parent = parent ? parent : worker;
        desc.rect = rect;
        return win::sim::add_window(desc);
    }
};

// Keeps only the lines of the code under test, so that other log output does not disturb the exact
// comparisons.
std::vector<std::string> overlay_lines(std::size_t mark) {
    std::vector<std::string> out;
    for (auto const& l : log_since(mark))
        if (l.rfind("overlay: ", 0) == 0) out.push_back(l);
    return out;
}

TEST(OverlayRectsProc, TakesOnlyVisibleSmallWindowsOtherThanThePond) {
    Desk d;
    // The smallest overlay is 40 x 16. On a 1920 x 1080 screen 90 % is 1728 x 972, and a window is
    // refused as full screen only when both sides reach that; one long side alone is still an
    // overlay.
    struct Row {
        char const* name;
        win::RECT rect;
        bool visible;
        bool taken;
    } const rows[] = {
        {"40x16", {10, 10, 50, 26}, true, true},
        {"39x16", {10, 10, 49, 26}, true, false},
        {"40x15", {10, 10, 50, 25}, true, false},
        {"hidden", {10, 10, 310, 110}, false, false},
        {"full screen", {0, 0, 1728, 972}, true, false},
        {"90% wide, half high", {0, 0, 1728, 540}, true, true},
        {"90% high, narrow", {0, 0, 300, 972}, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        win::HWND w = d.overlay(r.rect, nullptr, r.visible);
        desktop::OverlayRects record{{}, d.pond, 1920, 1080};
        // The callback returns TRUE for refused windows too, because FALSE would end the
        // enumeration and hide the windows after it.
        EXPECT_EQ(desktop::overlay_rects_proc(w, reinterpret_cast<win::LPARAM>(&record)), win::TRUE);
        // A fresh record for each row means the count speaks for this window alone.
        ASSERT_EQ(record.rects.size(), r.taken ? 1u : 0u);
        if (r.taken) {
            EXPECT_EQ(record.rects[0], r.rect);  // the WorkerW lies at the screen's origin
        }
        win::sim::remove_window(w);
    }
    desktop::OverlayRects record{{}, d.pond, 1920, 1080};
    EXPECT_EQ(desktop::overlay_rects_proc(d.pond, reinterpret_cast<win::LPARAM>(&record)), win::TRUE);
    EXPECT_TRUE(record.rects.empty()) << "the pond window itself is never a hole";
}

TEST(WorkerwChildrenProc, ListsOnlyWorkerWWindows) {
    Desk d;
    win::HWND gadget = d.overlay({0, 0, 100, 100});
    win::HWND nested = d.overlay({0, 0, 100, 100}, nullptr, true, u"WorkerW");
    desktop::WorkerwChildren record;
    EXPECT_EQ(desktop::workerw_children_proc(gadget, reinterpret_cast<win::LPARAM>(&record)), win::TRUE);
    EXPECT_EQ(desktop::workerw_children_proc(nested, reinterpret_cast<win::LPARAM>(&record)), win::TRUE);
    EXPECT_EQ(desktop::workerw_children_proc(d.worker, reinterpret_cast<win::LPARAM>(&record)), win::TRUE);
    // The gadget is left out by its class name, and the others stay in the order in which they
    // were passed.
    EXPECT_EQ(record.windows, (std::vector<win::HWND>{nested, d.worker}));
}

TEST(OverlayHoles, FirstCallGivesTheWholeWindowAndAnUnchangedListDoesNothing) {
    Desk d;
    auto mark = log_mark();
    // An empty optional means that nothing has been applied yet. An empty list means that the
    // whole window was applied, which is why the first call acts although there are no overlays.
    Holes applied;
    desktop::update_overlay_holes(d.pond, false, applied);
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(applied->empty());
    EXPECT_FALSE(win::sim::window_region(d.pond).has_value());

    // An unchanged list makes no region call: the failure armed here is still there for the
    // next call that does apply a region.
    win::sim::fail_next_set_window_rgn(1);
    desktop::update_overlay_holes(d.pond, false, applied);
    d.overlay({100, 100, 400, 200});
    desktop::update_overlay_holes(d.pond, false, applied);
    // The armed failure hits this call, so the new hole is not recorded and the list still
    // describes what the window really has.
    EXPECT_TRUE(applied->empty());

    // Two lines for three calls: the one with the unchanged list writes nothing.
    EXPECT_EQ(overlay_lines(mark), (std::vector<std::string>{
                                       "overlay: 桌面浮层 0 个 → 无需挖洞（保持整窗）",
                                       "overlay: 桌面浮层 1 个 → 挖洞被跳过（安全阀/失败）[(100, 100, 400, 200)]",
                                   }));
}

TEST(OverlayHoles, CutsOverlaysOutAndGivesTheWindowBackWhenTheyGo) {
    Desk d;
    auto mark = log_mark();
    Holes applied;
    win::HWND gadget = d.overlay({100, 100, 400, 200});
    desktop::update_overlay_holes(d.pond, false, applied);
    ASSERT_TRUE(applied.has_value());
    // The list keeps screen coordinates; the shift into window coordinates shows only in the
    // region itself.
    EXPECT_EQ(*applied, (std::vector<win::RECT>{{100, 100, 400, 200}}));

    auto region = win::sim::window_region(d.pond);
    ASSERT_TRUE(region.has_value());
    // Right and bottom edges are exclusive, as in Windows rectangles.
    auto covers = [&](win::LONG x, win::LONG y) {  // window coordinates
        return std::any_of(region->begin(), region->end(), [&](win::RECT const& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        });
    };
    EXPECT_FALSE(covers(108, 108)) << "screen (100, 100) lies 8 px inside the window";
    // The hole runs from (108, 108) up to but not including (408, 208), so this is its last pixel
    // and the next check is the first one outside.
    EXPECT_FALSE(covers(407, 207));
    EXPECT_TRUE(covers(408, 208));
    EXPECT_TRUE(covers(0, 0));

    win::sim::remove_window(gadget);
    desktop::update_overlay_holes(d.pond, false, applied);
    // With no overlays left the region is removed altogether, not replaced by one that spans the
    // window.
    EXPECT_FALSE(win::sim::window_region(d.pond).has_value());
    EXPECT_TRUE(applied->empty());
    EXPECT_EQ(overlay_lines(mark), (std::vector<std::string>{
                                       "overlay: 桌面浮层 1 个 → 已挖洞（降级方案）[(100, 100, 400, 200)]",
                                       "overlay: 桌面浮层 0 个 → 无需挖洞（保持整窗）",
                                   }));
}

TEST(OverlayHoles, InsideAWorkerWTheOverlaysNeedNoHoles) {
    Desk d;
    auto mark = log_mark();
    d.overlay({100, 100, 400, 200});
    Holes applied;
    // The flag says that the pond itself sits inside a WorkerW. The overlay is then not even
    // counted: the line reports 0 although one exists.
    desktop::update_overlay_holes(d.pond, true, applied);
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(applied->empty());
    EXPECT_FALSE(win::sim::window_region(d.pond).has_value());
    EXPECT_EQ(overlay_lines(mark),
              (std::vector<std::string>{"overlay: 桌面浮层 0 个 → 已挂进 WorkerW（浮层天然在我们之上），无需挖洞"}));
}

TEST(OverlayHoles, NestedWorkerWListsItsOverlaysOncePerWorkerW) {
    Desk d;
    auto mark = log_mark();
    // At full screen size the inner WorkerW is not an overlay itself, so it adds no hole of its
    // own.
    win::HWND inner = d.overlay({0, 0, 1920, 1080}, nullptr, true, u"WorkerW");
    d.overlay({10, 20, 110, 70}, inner);
    Holes applied;
    desktop::update_overlay_holes(d.pond, false, applied);
    ASSERT_TRUE(applied.has_value());
    // Child enumeration reaches all descendants, so the gadget is found once through the outer
    // WorkerW and once through the inner. The duplicate is kept, and cutting the same rectangle
    // twice leaves the same region.
    EXPECT_EQ(applied->size(), 2u);
    EXPECT_EQ(overlay_lines(mark), (std::vector<std::string>{
                                       "overlay: 桌面浮层 2 个 → 已挖洞（降级方案）[(10, 20, 110, 70), (10, 20, 110, 70)]"}));
}

// Cases where nothing is applied: the previous region and hole list stay, the next call tries
// again (writing its line only when the text changes), and no region handle is left over.
TEST(OverlayHoles, NotAppliedKeepsThePreviousStateAndLeaksNoRegion) {
    // Each row has one reason for not applying. applied_on_retry tells a failure that is used up
    // by one call from a condition that still holds at the next.
    struct Row {
        char const* name;
        win::RECT overlay;
        void (*arm)(win::HWND pond);
        bool applied_on_retry;
    } const rows[] = {
        // 1200 x 500 is more than a quarter of the window although most of it lies outside.
        {"more than a quarter, counted unclipped", {1500, 100, 2700, 600}, [](win::HWND) {}, false},
        {"window refuses the region", {100, 100, 400, 200}, [](win::HWND) { win::sim::fail_next_set_window_rgn(1); },
         true},
        {"no region for the window", {100, 100, 400, 200}, [](win::HWND) { win::sim::fail_next_create_rgn(1); }, true},
        {"window rectangle unreadable", {100, 100, 400, 200},
         [](win::HWND pond) { win::sim::set_rect_fails(pond, true); }, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        Desk d;
        Holes applied;
        // Brings the window to a known state, so that the checks below can tell "kept as it was"
        // from "never set".
        desktop::update_overlay_holes(d.pond, false, applied);  // the whole window, applied
        ASSERT_TRUE(applied.has_value());
        d.overlay(r.overlay);
        auto mark = log_mark();
        // Counted after the first update, so a difference can only come from the call that fails.
        int const regions_before = win::sim::live_regions();
        r.arm(d.pond);
        desktop::update_overlay_holes(d.pond, false, applied);
        // Windows takes over a region only when SetWindowRgn succeeds. After a refusal the caller
        // still owns the handle and has to delete it.
        EXPECT_EQ(win::sim::live_regions(), regions_before);
        EXPECT_TRUE(applied->empty());
        EXPECT_FALSE(win::sim::window_region(d.pond).has_value());
        std::string const list = desktop::format_rects({r.overlay});
        // All four causes give the same text, so the log line does not tell which of them applied.
        EXPECT_EQ(overlay_lines(mark), (std::vector<std::string>{"overlay: 桌面浮层 1 个 → 挖洞被跳过（安全阀/失败）" + list}));

        mark = log_mark();
        // Nothing is armed again. The one-time failures are used up and the hole is cut, while the
        // oversized overlay and the unreadable rectangle stop this call too.
        desktop::update_overlay_holes(d.pond, false, applied);
        EXPECT_EQ(applied->size(), r.applied_on_retry ? 1u : 0u);
        EXPECT_EQ(win::sim::window_region(d.pond).has_value(), r.applied_on_retry);
        // After a success the text changes and is written; after another skip it is the same as
        // before and is left out.
        EXPECT_EQ(overlay_lines(mark).size(), r.applied_on_retry ? 1u : 0u) << "a repeated skip is written once";
    }
}

}  // namespace
