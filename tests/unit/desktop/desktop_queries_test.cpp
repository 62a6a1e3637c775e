// Desktop window queries over the simulated desktop: classes, cloaking, click-through, full
// screen, parking, placement, the 81-point visibility grid and the log text forms.

#include "src/desktop/desktop_queries.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"
#include "support/sim_windows.h"

namespace {

using namespace win;
using fwtest::SimDesktop;

// The defaults give a visible top-level popup of class Foreign. A non-null parent goes with
// WS_CHILD in the style. The visibility tests count on a later window covering the earlier ones,
// so the order of calls sets who hides whom.
HWND add(RECT r, HWND parent = nullptr, LONG_PTR style = WS_VISIBLE | WS_POPUP, LONG_PTR ex = 0,
         std::u16string cls = u"Foreign") {
    return fwtest::add_foreign(std::move(cls), r, parent, style, ex);
}

// Linked through owner and not parent, so the dialog stays a top-level window and is its own root;
// only the owner link leads back to the window beneath.
HWND add_owned(RECT r, HWND owner) {
    sim::WindowDesc desc;
    desc.class_name = u"#32770";
    desc.rect = r;
    desc.style = WS_VISIBLE | WS_POPUP;
    desc.owner = owner;
    return sim::add_window(desc);
}

TEST(WindowClassName, ReadsOrFallsBack) {
    // The unpaired surrogate comes out as U+FFFD (EF BF BD) and its neighbours survive. A
    // 200-character name is cut to 127, what a buffer of 128 units holds beside the terminator.
    SimDesktop desk(sim::Scenario::noshell());
    struct Row {
        char const* name;
        std::u16string cls;
        std::string expected;
    } const rows[] = {
        {"plain", u"WorkerW", "WorkerW"},
        {"unpaired surrogate", std::u16string(u"A") + char16_t(0xD800) + u"B", "A\xEF\xBF\xBD" "B"},
        {"longer than the buffer", std::u16string(200, u'x'), std::string(127, 'x')},
        {"non-ASCII", u"窗口", "窗口"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        HWND h = add(RECT{0, 0, 10, 10}, nullptr, WS_VISIBLE | WS_POPUP, 0, r.cls);
        EXPECT_EQ(desktop::window_class_name(h), r.expected);
    }
    // The handle stays non-null after removal but names no window: it must read as "?" just like
    // null, and must not match the class it once had.
    HWND gone = add(RECT{0, 0, 10, 10});
    sim::remove_window(gone);
    EXPECT_EQ(desktop::window_class_name(gone), "?");
    EXPECT_EQ(desktop::window_class_name(nullptr), "?");
    EXPECT_FALSE(desktop::class_is(gone, u"Foreign"));
}

// near_full_screen on a 1920 x 1080 screen: exactly 90 % (1728 x 972) counts.
TEST(NearFullScreen, NinetyPercentInclusive) {
    // Both axes must pass: 1727 * 10 = 17270 falls short of 1920 * 9 = 17280, and the full height
    // does not make up for it. The INT_MIN to INT_MAX row is 4294967295 wide, more than a 32-bit
    // int holds, so the sides need a wider type too.
    struct Row {
        RECT r;
        bool expected;
    } const rows[] = {
        {{0, 0, 1728, 972}, true},
        {{0, 0, 1727, 972}, false},
        {{0, 0, 1728, 971}, false},
        {{-8, -8, 1928, 1088}, true},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, true},  // no overflow in the products
        {{0, 0, 0, 0}, false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(desktop::format_rect(row.r));
        EXPECT_EQ(desktop::near_full_screen(row.r, 1920, 1080), row.expected);
    }
}

TEST(ParkedOffscreen, ThresholdAtMinus29999) {
    // Either the left or the top edge below -29999 is enough, and the limit itself does not count.
    // The right and bottom edges play no part: (-30000, 0, 100, 100) is parked although it reaches
    // onto the screen. Windows puts minimised windows at -32000, as in the first row.
    struct Row {
        RECT r;
        bool expected;
    } const rows[] = {
        {{-32000, -32000, -31840, -31972}, true},
        {{-29999, 0, 100, 100}, false},
        {{-30000, 0, 100, 100}, true},
        {{0, -30000, 100, 100}, true},
        {{0, -29999, 100, 100}, false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(desktop::format_rect(row.r));
        EXPECT_EQ(desktop::parked_offscreen(row.r), row.expected);
    }
}

TEST(ClickThrough, StyleRules) {
    // WS_EX_TRANSPARENT is enough alone. WS_EX_LAYERED needs WS_EX_NOACTIVATE or WS_EX_TOOLWINDOW
    // beside it, and those two without it give false.
    struct Row {
        DWORD ex;
        bool expected;
    } const rows[] = {
        {0, false},
        {static_cast<DWORD>(WS_EX_TRANSPARENT), true},
        {static_cast<DWORD>(WS_EX_LAYERED), false},
        {static_cast<DWORD>(WS_EX_LAYERED | WS_EX_NOACTIVATE), true},
        {static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TOOLWINDOW), true},
        {static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE), false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.ex);
        EXPECT_EQ(desktop::click_through_style(row.ex), row.expected);
    }
    SimDesktop desk(sim::Scenario::noshell());
    // The rows above pass bare style bits; these two go through a window, so the style has to be
    // read from the handle.
    EXPECT_TRUE(desktop::click_through(add(RECT{0, 0, 9, 9}, nullptr, WS_VISIBLE | WS_POPUP, WS_EX_TRANSPARENT)));
    EXPECT_FALSE(desktop::click_through(add(RECT{0, 0, 9, 9})));
}

// layered_fully_transparent needs LWA_ALPHA with alpha 0; cloaking is read from DWM.
TEST(LayeredAndCloaked, Rules) {
    SimDesktop desk(sim::Scenario::noshell());
    struct Row {
        char const* name;
        LONG_PTR ex;
        // False leaves the window without any SetLayeredWindowAttributes call, so the row's alpha
        // 0 is never applied. The colour key row does pass alpha 0, but without LWA_ALPHA that
        // value does not count.
        bool set;
        BYTE alpha;
        DWORD flags;
        bool expected;
    } const rows[] = {
        {"not layered", 0, false, 0, 0, false},
        {"layered, never given attributes", WS_EX_LAYERED, false, 0, 0, false},
        {"colour key only", WS_EX_LAYERED, true, 0, LWA_COLORKEY, false},
        {"alpha 0", WS_EX_LAYERED, true, 0, LWA_ALPHA, true},
        {"alpha 1", WS_EX_LAYERED, true, 1, LWA_ALPHA, false},
        {"alpha 0 and colour key", WS_EX_LAYERED, true, 0, LWA_ALPHA | LWA_COLORKEY, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        HWND h = add(RECT{0, 0, 9, 9}, nullptr, WS_VISIBLE | WS_POPUP, r.ex);
        if (r.set) {
            ASSERT_TRUE(SetLayeredWindowAttributes(h, 0, r.alpha, r.flags));
        }
        EXPECT_EQ(desktop::layered_fully_transparent(h), r.expected);
    }
    HWND h = add(RECT{0, 0, 9, 9});
    EXPECT_FALSE(desktop::window_cloaked(h));
    sim::set_cloaked(h, DWM_CLOAKED_SHELL);
    EXPECT_TRUE(desktop::window_cloaked(h));
    // Removed while still cloaked: a window that is gone must report false, not its last state.
    sim::remove_window(h);
    EXPECT_FALSE(desktop::window_cloaked(h));
}

// size_bad against the paved rectangle (-8, -8, cx+8, cy+8), 8 pixels of tolerance per edge.
TEST(SizeBad, EightPixelTolerance) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND w = add(RECT{0, 0, 10, 10});
    // On this 1920 x 1080 screen the paved rectangle is (-8, -8, 1928, 1088). The plain screen
    // rectangle passes with every edge exactly 8 off; each failing row moves one edge 9 off, such
    // as left -17 or bottom 1079.
    struct Row {
        RECT r;
        bool expected;
    } const rows[] = {
        {{-8, -8, 1928, 1088}, false}, {{0, 0, 1920, 1080}, false}, {{-16, -8, 1928, 1088}, false},
        {{-17, -8, 1928, 1088}, true}, {{-8, 1, 1928, 1088}, true},  {{-8, -8, 1937, 1088}, true},
        {{-8, -8, 1928, 1079}, true},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(desktop::format_rect(row.r));
        // SetWindowPos takes a size, not corners: (-17, -8, 1928, 1088) goes in as 1945 x 1096.
        SetWindowPos(w, nullptr, row.r.left, row.r.top, row.r.right - row.r.left, row.r.bottom - row.r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(desktop::size_bad(w), row.expected);
    }
    // The window first goes exactly onto the paved rectangle, so the true below can come only from
    // the failed rectangle read.
    SetWindowPos(w, nullptr, -8, -8, 1936, 1096, SWP_NOZORDER | SWP_NOACTIVATE);
    sim::set_rect_fails(w, true);
    EXPECT_TRUE(desktop::size_bad(w));
    // The screen size is read at the moment of the test.
    sim::set_rect_fails(w, false);
    // The window still fits the old screen, but the new paved rectangle ends at (2568, 1448),
    // which leaves its right edge 640 pixels short.
    sim::set_monitors({sim::Monitor{RECT{0, 0, 2560, 1440}, RECT{0, 0, 2560, 1392}, 144, true}});
    EXPECT_TRUE(desktop::size_bad(w));
    EXPECT_EQ(desktop::screen_size().cx, 2560);
}

// visible_in_rect over (0, 0, 1000, 1000): the grid points lie at 100, 200, ... 900. A window
// covering columns 1-7 leaves 18 points; a second one over the top rows of column 8 takes
// `blocked` more away.
TEST(VisibleInRect, ThirteenOfEightyOne) {
    struct Row {
        int blocked;  // rows of column 8 covered
        bool expected;
    } const rows[] = {{5, true}, {6, false}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.blocked);
        // A new desktop for each row, or the blockers of the row before would still cover points.
        SimDesktop desk(sim::Scenario::noshell());
        HWND w = add(RECT{0, 0, 1000, 1000});
        add(RECT{0, 0, 750, 1000});
        // With blocked = 5 the bottom edge is 550, which hides the points at y = 100 to 500 and
        // leaves 18 - 5 = 13, just enough. With 6 it is 650, and 12 are too few.
        add(RECT{750, 0, 850, 50 + 100 * row.blocked});
        EXPECT_EQ(desktop::visible_in_rect(w, RECT{0, 0, 1000, 1000}), row.expected);
    }
}

TEST(VisibleInRect, EmptyRectangleAndOwnerChain) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND w = add(RECT{0, 0, 1000, 1000});
    // No width or a negative height gives false even though nothing covers the window; the third
    // call shows that the same window passes with a real area.
    EXPECT_FALSE(desktop::visible_in_rect(w, RECT{0, 0, 0, 1000}));
    EXPECT_FALSE(desktop::visible_in_rect(w, RECT{0, 0, 1000, -5}));
    EXPECT_TRUE(desktop::visible_in_rect(w, RECT{0, 0, 1000, 1000}));
    // A chain of owned dialogs over the whole window: four owner steps still count, five do not.
    HWND owner = w;
    HWND top = nullptr;
    for (int depth = 1; depth <= 5; ++depth) {
        top = add_owned(RECT{0, 0, 1000, 1000}, owner);
        // A child of the dialog is what WindowFromPoint hits; its root is the dialog.
        add(RECT{0, 0, 1000, 1000}, top, WS_CHILD | WS_VISIBLE);
        SCOPED_TRACE(depth);
        // The newest dialog covers all 81 points, so the result hangs on the owner chain alone. At
        // depth 3 the hit child's root is dialog 3, and three owner steps (dialog 2, dialog 1, w)
        // reach the window.
        EXPECT_EQ(desktop::visible_in_rect(w, RECT{0, 0, 1000, 1000}), depth <= 4);
        owner = top;
    }
}

TEST(DescendantSearches, DefViewAnchorAndFullScreenWorkerW) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND worker = add(RECT{0, 0, 1920, 1080}, nullptr, WS_VISIBLE | WS_POPUP, 0, u"WorkerW");
    HWND mid = add(RECT{0, 0, 1920, 1080}, worker, WS_CHILD | WS_VISIBLE, 0, u"Middle");
    // The view is a grandchild of the WorkerW, so a search of direct children alone would miss it.
    // Searching from the view itself finds nothing, because the starting window is not a
    // candidate.
    HWND defview = add(RECT{0, 0, 1920, 1080}, mid, WS_CHILD | WS_VISIBLE, 0, u"SHELLDLL_DefView");
    EXPECT_EQ(desktop::defview_anchor(worker), defview);
    EXPECT_EQ(desktop::defview_anchor(defview), nullptr);
    EXPECT_EQ(desktop::defview_anchor_proc(defview, 0), FALSE);  // a null slot stops at once

    // Each of the three children that follow breaks one condition and meets the others, so a null
    // result shows that every condition is checked.
    HWND host = add(RECT{0, 0, 1920, 1080}, nullptr, WS_VISIBLE | WS_POPUP, 0, u"Progman");
    add(RECT{0, 0, 1920, 1080}, host, WS_CHILD, 0, u"WorkerW");                    // hidden
    add(RECT{0, 0, 1727, 1080}, host, WS_CHILD | WS_VISIBLE, 0, u"WorkerW");       // 89.9 % wide
    add(RECT{0, 0, 1920, 1080}, host, WS_CHILD | WS_VISIBLE, 0, u"workerw");       // case differs
    EXPECT_EQ(desktop::fullscreen_workerw(host), nullptr);
    // Exactly 90 % on both axes, the smallest size accepted. The full-size WorkerW added next has
    // an unreadable rectangle and must be passed over, not returned or allowed to end the search.
    HWND good = add(RECT{0, 0, 1728, 972}, host, WS_CHILD | WS_VISIBLE, 0, u"WorkerW");
    sim::set_rect_fails(add(RECT{0, 0, 1920, 1080}, host, WS_CHILD | WS_VISIBLE, 0, u"WorkerW"), true);
    EXPECT_EQ(desktop::fullscreen_workerw(host), good);
}

TEST(TextForms, HandlesRectanglesStyles) {
    // Handles print in upper-case hex without prefix or padding, while styles are padded to eight
    // digits, so 0x80 becomes 00000080. A single rectangle is optional and prints as None or
    // Some(...); those in a list are bare tuples.
    EXPECT_EQ(desktop::hwnd_hex(nullptr), "0");
    EXPECT_EQ(desktop::hwnd_hex(HWND_BOTTOM), "1");
    EXPECT_EQ(desktop::hwnd_hex(reinterpret_cast<HWND>(0x3A01F4)), "3A01F4");
    EXPECT_EQ(desktop::format_rect(std::nullopt), "None");
    EXPECT_EQ(desktop::format_rect(RECT{-8, -8, 1928, 1088}), "Some((-8, -8, 1928, 1088))");
    EXPECT_EQ(desktop::format_rects({}), "[]");
    EXPECT_EQ(desktop::format_rects({RECT{1, 2, 3, 4}, RECT{-5, 6, 7, 8}}), "[(1, 2, 3, 4), (-5, 6, 7, 8)]");
    EXPECT_EQ(desktop::format_style(WS_POPUP | WS_VISIBLE), "90000000");
    EXPECT_EQ(desktop::format_style(0x80), "00000080");
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(desktop::format_flag(true), "true");
    EXPECT_STREQ(desktop::format_flag(false), "false");
}

}  // namespace
