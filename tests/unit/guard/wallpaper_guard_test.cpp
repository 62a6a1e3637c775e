// The wallpaper guard over the framework and the simulated desktop, on the virtual clock: the boot
// schedule and its repairs, and each steady-loop repair (visibility, Z slot, host migration,
// placement, parent with its back-off, a shell that restarts with new handles) with its lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/clock.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/wallpaper_guard.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::log_entries_since;
using desktest::log_mark;
using desktest::log_since;

// The paved rectangle on a 1920x1080 screen, 8 px beyond each edge: 1920 + 8 = 1928 and 1080 + 8 =
// 1088. A test that changes the screen size has to work out its own.
constexpr win::RECT paved{-8, -8, 1928, 1088};

// Tags whose last text an earlier test may have left behind; a test starts from a text of its own.
void forget_guard_states() {
    // A text equal to the tag's last one is not logged again, so a state left by an earlier test
    // would swallow the line a test counts. This has to run before the test takes its log mark, or
    // the placeholder lines would be counted too.
    for (char const* tag : {"guard_boot", "guard_handle", "guard_hidden", "zslot", "guard_parent_bad", "overlay_holes"})
        common::log_if_changed(tag, "test: start");
}

// The set-up every guard test shares: the framework on `scenario`, with the texts an earlier test
// may have left behind forgotten, and `body` on a host thread of the running loop with the pond
// window's handle.
void run_guard(win::sim::Scenario const& scenario, std::function<void(webview::App&, win::HWND pond)> const& body) {
    AppHarness h(scenario);
    forget_guard_states();
    // The harness lives until this returns, so bodies copy their log lines into the caller's
    // variables for checking afterwards. A failed ASSERT inside a body leaves only that lambda;
    // the caller's later checks still run.
    h.run([&](webview::App& app) { body(app, h.pond()); });
}

// The pond window as the attach thread leaves it: behind the icons, paved.
void attach_pond(win::HWND pond) {
    (void)desktop::split();
    ASSERT_TRUE(desktop::attach_valid(pond));
    desktop::repave(pond);
}

// The state the boot phase hands to the steady loop, as if it had just ended.
desktop::GuardState steady_state() {
    // Both timers start now, which makes the first re-attach and the first host migration wait out
    // their full intervals. Call it right before the passes being timed, since the clock keeps
    // running in between.
    desktop::GuardState s;
    s.last_reattach = s.last_migration = base::now_ms();
    return s;
}

// Takes edges and converts them to the width and height SetWindowPos expects. SWP_NOZORDER makes
// the null insert-after handle irrelevant, so a move leaves the slot below the icons as it was.
void move_pond(win::HWND pond, win::RECT r) {
    ASSERT_TRUE(win::SetWindowPos(pond, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  win::SWP_NOZORDER | win::SWP_NOACTIVATE));
}

std::string hex(win::HWND h) { return "0x" + desktop::hwnd_hex(h); }

TEST(GuardBoot, WithoutTheWindowNineLinesOnScheduleThenOneSteadyLine) {
    std::vector<fwtest::LogEntry> entries;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND) {
        auto mark = log_mark();
        // This line marks time zero: it has to be the first entry after the mark, because the
        // check times below are measured from entries.front().
        common::log_host("test: guard starts");
        desktop::GuardState s;
        desktop::guard_boot_phase(app.lease(), "absent", s);
        // Five passes see the same missing window, but the steady line is expected once because an
        // unchanged state is not logged again.
        for (int i = 0; i < 5; ++i) desktop::guard_steady_pass(app, "absent", s);
        entries = log_entries_since(mark);
    });
    ASSERT_FALSE(entries.empty());
    std::uint64_t const start = desktest::entry_ms(entries.front());
    std::vector<std::pair<std::string, std::uint64_t>> boot;
    for (auto const& e : entries)
        if (e.text.rfind("guard: 启动期", 0) == 0) boot.emplace_back(e.text, desktest::entry_ms(e) - start);
    // The times the log lines claim, not the times they are written. The check labelled 1500 must
    // be logged 900 to 999 ms after the start, and the one labelled 30000 at 29400 to 29499 ms.
    std::uint64_t const labels[] = {1500, 3000, 4500, 6000, 7500, 9000, 12000, 20000, 30000};
    ASSERT_EQ(boot.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(boot[i].first, "guard: 启动期 t=" + std::to_string(labels[i]) + "ms hwnd=0（主窗句柄还拿不到）");
        // The checks fall 600 ms before their labels after the thread starts.
        EXPECT_GE(boot[i].second, labels[i] - 600);
        EXPECT_LT(boot[i].second, labels[i] - 600 + 100);
    }
    std::vector<std::string> texts;
    for (auto const& e : entries) texts.push_back(e.text);
    EXPECT_EQ(count_prefix(texts, "guard: 稳态 hwnd=0（主窗句柄消失！）"), 1u);
}

// With SetParent failing, the parent stays bad through the whole boot phase, so this shows the
// limit: nine checks run but only two re-attach.
TEST(GuardBoot, ParentBadReattachesTwiceAndDelaysLaterChecks) {
    std::vector<fwtest::LogEntry> entries;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND) {
        win::sim::set_setparent_fails(true);  // the pond stays a top-level window
        auto mark = log_mark();
        desktop::GuardState s;
        desktop::guard_boot_phase(app.lease(), "main", s);
        EXPECT_EQ(s.boot_reattaches, 2u);
        entries = log_entries_since(mark);
    });
    std::vector<std::string> texts;
    std::vector<std::uint64_t> check_at;
    for (auto const& e : entries) {
        texts.push_back(e.text);
        // The " t=" in the prefix picks out the check lines; the re-attach lines begin with the
        // same words but carry no time.
        if (e.text.rfind("guard: 启动期 t=", 0) == 0) check_at.push_back(desktest::entry_ms(e));
    }
    ASSERT_EQ(check_at.size(), 9u);
    EXPECT_EQ(count_prefix(texts, "guard: 启动期 t=1500ms rect=Some((0, 0, 1920, 1080)) size_bad=false parent_bad=true"),
              1u);
    EXPECT_EQ(count_prefix(texts, "guard: 启动期父级异常 → 重挂（第 1 次）rect="), 1u);
    EXPECT_EQ(count_prefix(texts, "guard: 启动期父级异常 → 重挂（第 2 次）rect="), 1u);
    EXPECT_EQ(count_prefix(texts, "guard: 启动期父级异常"), 2u);
    EXPECT_EQ(count_prefix(texts, "attach: split"), 2u);
    // Each re-attach with its pause pushes the next check back; later checks keep their spacing.
    EXPECT_GE(check_at[1] - check_at[0], 1500u + 400u);
    // The first labels are 1500 ms apart, so a gap of at least 1900 ms shows the pause of the
    // re-attach between two checks. The third check no longer re-attaches, and the gap after it
    // must fall below 1900 ms.
    EXPECT_GE(check_at[2] - check_at[1], 1500u + 400u);
    EXPECT_LT(check_at[3] - check_at[2], 1500u + 400u);
}

// What the boot checks repair in the window's size: only a badly sized window, never a shifted one.
TEST(GuardBoot, RepavesOnlyABadlySizedWindow) {
    // The logged size_bad is wider than the repair condition. The shifted window is 1948 - 12 =
    // 1936 by 1096, the full paved size, so it is reported as bad yet left where it is. The 800 by
    // 600 window is paved again. An unreadable rectangle also counts as bad, though here the
    // window was already paved.
    struct Row {
        char const* name;
        win::RECT rect;  // relative to Progman, which lies at the screen's origin
        bool rect_fails;
        char const* first_line;
        win::RECT after;
    } const rows[] = {
        {"shifted by 20 px at full size", {12, -8, 1948, 1088}, false,
         "guard: 启动期 t=1500ms rect=Some((12, -8, 1948, 1088)) size_bad=true parent_bad=false",
         {12, -8, 1948, 1088}},
        {"small in both directions", {100, 100, 900, 700}, false,
         "guard: 启动期 t=1500ms rect=Some((100, 100, 900, 700)) size_bad=true parent_bad=false", paved},
        {"rectangle unreadable", paved, true, "guard: 启动期 t=1500ms rect=None size_bad=true parent_bad=false",
         paved},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> lines;
        std::optional<win::RECT> after;
        run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
            attach_pond(pond);
            move_pond(pond, r.rect);
            // Set after the window has been attached and moved, so that the boot phase is what
            // meets the unreadable rectangle.
            win::sim::set_rect_fails(pond, r.rect_fails);
            auto mark = log_mark();
            desktop::GuardState s;
            desktop::guard_boot_phase(app.lease(), "main", s);
            // Cleared before window_rect reads the result, which would otherwise have no rectangle
            // to return.
            win::sim::set_rect_fails(pond, false);
            after = desktop::window_rect(pond);
            lines = log_since(mark);
        });
        EXPECT_EQ(desktest::first_with_prefix(lines, "guard: 启动期 t=1500ms"), r.first_line);
        EXPECT_EQ(after, r.after);
        // The parent was healthy throughout, so no re-attach can account for the final rectangle.
        EXPECT_EQ(count_prefix(lines, "guard: 启动期父级异常"), 0u);
    }
}

TEST(GuardSteady, HiddenWindowIsShownAgainWithoutActivation) {
    std::vector<std::string> lines;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
        attach_pond(pond);
        auto s = steady_state();
        // A pass on the healthy window first, so that its opening state lines fall before the
        // mark.
        desktop::guard_steady_pass(app, "main", s);
        (void)win::ShowWindow(pond, win::SW_HIDE);
        ASSERT_FALSE(win::IsWindowVisible(pond));
        // Taken after the hide, since hiding a window may itself move the foreground; the
        // comparison then covers the guard's own step alone.
        win::HWND const foreground = win::GetForegroundWindow();
        auto mark = log_mark();
        desktop::guard_steady_pass(app, "main", s);
        EXPECT_TRUE(win::IsWindowVisible(pond));
        EXPECT_EQ(win::GetForegroundWindow(), foreground);
        // The repairing pass logs the hidden state; this one finds the window visible and logs the
        // change back.
        desktop::guard_steady_pass(app, "main", s);
        lines = log_since(mark);
    });
    EXPECT_EQ(count_prefix(lines, "guard: 壁纸窗口被隐藏 → SW_SHOWNA 恢复 rect=Some((-8, -8, 1928, 1088))"), 1u);
    EXPECT_EQ(count_prefix(lines, "guard: 壁纸窗口可见"), 1u);
}

// Checks fall on even passes until nine fixes have been made, then on multiples of 30. The test
// counts passes exactly, so an added or dropped pass shifts the numbers further down.
TEST(GuardSteady, TakesTheSlotBelowTheIconsBackAndChecksRarelyAfterNineFixes) {
    std::vector<std::string> lines;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
        attach_pond(pond);
        auto shell = win::sim::shell();
        win::sim::WindowDesc desc;
        desc.class_name = u"SlotIntruder";
        desc.style = win::WS_VISIBLE | win::WS_CHILD;
        desc.parent = shell.progman;
        desc.rect = {0, 0, 50, 50};
        desc.pid = shell.pid;
        win::HWND intruder = win::sim::add_window(desc);
        // Inserting after DefView puts the intruder directly below the icons and pushes the pond
        // window one place down. The assertion confirms that the slot really is taken before the
        // guard is asked to win it back.
        auto intrude = [&] {
            win::SetWindowPos(intruder, shell.defview, 0, 0, 0, 0, win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
            ASSERT_EQ(win::GetWindow(shell.defview, win::GW_HWNDNEXT), intruder);
        };
        auto below_icons = [&] { return win::GetWindow(shell.defview, win::GW_HWNDNEXT) == pond; };
        auto mark = log_mark();
        auto s = steady_state();
        desktop::guard_steady_pass(app, "main", s);  // pass 1: no check
        EXPECT_TRUE(below_icons());
        desktop::guard_steady_pass(app, "main", s);  // pass 2: in place
        intrude();
        desktop::guard_steady_pass(app, "main", s);  // pass 3: no check
        EXPECT_FALSE(below_icons());
        desktop::guard_steady_pass(app, "main", s);  // pass 4: taken back
        EXPECT_TRUE(below_icons());
        EXPECT_EQ(s.zslot_fixes, 1u);
        // Each round spends one odd pass without a check and one even pass with a fix. Fix 1 came
        // on pass 4, so fix n comes on pass 2n + 2 and fix 9 on pass 20.
        for (std::uint32_t fix = 2; fix <= 9; ++fix) {
            intrude();
            desktop::guard_steady_pass(app, "main", s);
            desktop::guard_steady_pass(app, "main", s);
            EXPECT_TRUE(below_icons()) << fix;
        }
        ASSERT_EQ(s.zslot_fixes, 9u);
        // Anchors the loop below: its pass numbers are right only if the guard's own counter
        // stands at 20 here.
        ASSERT_EQ(s.zslot_tick, 20u);
        intrude();
        for (int pass = 21; pass < 30; ++pass) desktop::guard_steady_pass(app, "main", s);
        EXPECT_FALSE(below_icons()) << "after nine fixes only every 30th pass checks";
        desktop::guard_steady_pass(app, "main", s);  // pass 30
        EXPECT_TRUE(below_icons());
        EXPECT_EQ(s.zslot_fixes, 10u);
        lines = log_since(mark);
    });
    // Pass 2 is the one check that finds the window in place; the later checks each meet an
    // intruder and log a fix instead.
    EXPECT_EQ(count_prefix(lines, "zslot: ✅ 已紧贴图标层之下"), 1u);
    std::string const fix1 = "zslot: 🔧 槽位被占（DefView 下一位是 ";
    EXPECT_EQ(count_prefix(lines, fix1), 10u);
    EXPECT_NE(desktest::first_with_prefix(lines, fix1).find(" SlotIntruder）→ 已用纯 Z 序抢回紧贴 DefView 之下（第 1 次）"),
              std::string::npos);
}

// One pass takes a second, and the first migration is timed from steady_state(), so it falls on
// pass 4 and the way back on pass 8. Until the window may move, holes cut in its region keep the
// overlay visible.
TEST(GuardSteady, MigratesToTheOverlayHostAndBackAtMostEveryFourSeconds) {
    std::vector<std::string> lines;
    win::HWND worker = nullptr;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
        attach_pond(pond);
        auto shell = win::sim::shell();
        worker = shell.wallpaper_workerw;
        ASSERT_EQ(win::GetAncestor(pond, win::GA_PARENT), shell.progman);
        win::sim::WindowDesc desc;
        desc.class_name = u"DesktopGadget";
        desc.style = win::WS_VISIBLE | win::WS_CHILD;
        // Being a visible child of the wallpaper WorkerW makes the gadget an overlay the pond
        // window must share a parent with.
        desc.parent = worker;
        desc.rect = {100, 100, 400, 200};
        win::HWND gadget = win::sim::add_window(desc);
        auto mark = log_mark();
        auto s = steady_state();
        for (int pass = 1; pass <= 3; ++pass) {
            desktop::guard_steady_pass(app, "main", s);
            EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), shell.progman) << pass;
        }
        EXPECT_TRUE(win::sim::window_region(pond).has_value()) << "meanwhile the overlay is cut out";
        desktop::guard_steady_pass(app, "main", s);  // 4 s after the loop started
        EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), worker);
        desktop::guard_steady_pass(app, "main", s);
        // Under the same parent as the overlay the window no longer needs holes, so its region
        // must be gone one pass after the move.
        EXPECT_FALSE(win::sim::window_region(pond).has_value());

        // Removed after pass 5. Passes 6 and 7 are 2 and 3 s after the migration on pass 4, so the
        // window has to stay although its reason to be there is gone.
        win::sim::remove_window(gadget);
        for (int pass = 6; pass <= 7; ++pass) {
            desktop::guard_steady_pass(app, "main", s);
            EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), worker) << pass;
        }
        desktop::guard_steady_pass(app, "main", s);  // 4 s after the first migration
        EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), shell.progman);
        // Coming back to Progman must also restore the slot directly below the icons, not just the
        // parent.
        EXPECT_EQ(win::GetWindow(shell.defview, win::GW_HWNDNEXT), pond);
        lines = log_since(mark);
    });
    EXPECT_EQ(count_prefix(lines, "guard: 宿主迁移 "), 2u);
    EXPECT_EQ(count_prefix(lines, "guard: 宿主迁移 Progman → WorkerW " + hex(worker) + "（浮层出现：需与它同父才能浮在鱼塘上）"),
              1u);
    EXPECT_EQ(count_prefix(lines, "guard: 宿主迁移 WorkerW → Progman（浮层消失：回到稳定宿主）"), 1u);
    // The gadget was there for several passes before the migration, but an unchanged set of holes
    // is logged once.
    EXPECT_EQ(count_prefix(lines, "overlay: 桌面浮层 1 个 → 已挖洞（降级方案）[(100, 100, 400, 200)]"), 1u);
}

// Where the split makes a top-level WorkerW the host, that WorkerW is the stable place: without
// overlays there is nothing to migrate back to, and the guard leaves the window there.
TEST(GuardSteady, TopLevelWorkerWHostIsNotMigratedAway) {
    std::vector<std::string> lines;
    run_guard(win::sim::Scenario::win10(), [&](webview::App& app, win::HWND pond) {
        attach_pond(pond);
        win::HWND host = win::GetAncestor(pond, win::GA_PARENT);
        ASSERT_EQ(host, win::sim::shell().wallpaper_workerw);
        auto mark = log_mark();
        auto s = steady_state();
        // Twelve passes are three times the four-second limit, so it is not the limit that keeps
        // the window in place.
        for (int pass = 0; pass < 12; ++pass) desktop::guard_steady_pass(app, "main", s);
        EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), host);
        lines = log_since(mark);
    });
    EXPECT_EQ(count_prefix(lines, "guard: 宿主迁移"), 0u);
    EXPECT_EQ(count_prefix(lines, "attach: "), 0u);
    // On this desktop the icons' window is not a sibling of the pond window, so the Z-order step
    // has nothing to line up with and skips, saying so once.
    EXPECT_EQ(count_prefix(lines, "zslot: 同父下没有 DefView 锚点 → 跳过（顶层兜底态）"), 1u);
    EXPECT_EQ(count_prefix(lines, "guard: 父级正常"), 1u);
}

// The placement step per kind of misplacement: on which pass the window is paved again.
TEST(GuardSteady, RepavesBadlySizedAtOnceAndSlightlyMisplacedAfterTwoStableSeconds) {
    // A window small in both directions is repaired on pass 1. A lesser fault, first seen on pass
    // 1, must stay unchanged for two seconds and is repaired on pass 3. The narrow window, 1008 px
    // wide at the full 1096 px height, counts as a lesser fault. A screen change after pass 1
    // restarts the wait at pass 2, which gives pass 4.
    struct Row {
        char const* name;
        win::RECT rect;
        bool change_screen_after_first_pass;
        int repaved_on_pass;
    } const rows[] = {
        {"small in both directions", {100, 100, 900, 700}, false, 1},
        {"shifted by 20 px", {12, -8, 1948, 1088}, false, 3},
        {"narrow at full height", {-8, -8, 1000, 1088}, false, 3},
        {"shifted, screen size changes meanwhile", {12, -8, 1948, 1088}, true, 4},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
            attach_pond(pond);
            move_pond(pond, r.rect);
            auto s = steady_state();
            for (int pass = 1; pass <= 5; ++pass) {
                desktop::guard_steady_pass(app, "main", s);
                if (pass == 1 && r.change_screen_after_first_pass) {
                    win::sim::set_monitors({win::sim::Monitor{{0, 0, 1920, 1200}, {0, 0, 1920, 1160}, 96, true}});
                }
                // Read anew on each pass, because one row grows the screen to 1920x1200 and the
                // target becomes {-8, -8, 1928, 1208}; the constant would be wrong there.
                auto [cx, cy] = desktop::screen_size();
                bool const paved_now = desktop::window_rect(pond) == win::RECT{-8, -8, cx + 8, cy + 8};
                // Compares in both directions: a repair that comes too early fails, and so does
                // one that does not last to pass 5.
                EXPECT_EQ(paved_now, pass >= r.repaved_on_pass) << "pass " << pass;
            }
        });
    }
}

TEST(GuardSteady, BadParentIsReattachedWithBackoffFivePerSpell) {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> reattached_at;
    std::uint64_t healed_reattach_delay = 0;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
        win::sim::set_setparent_fails(true);  // re-attaching cannot help
        auto mark = log_mark();
        auto s = steady_state();
        std::uint64_t const start = base::now_ms();
        // The five waits add up to 68 s, plus less than a second of rounding each. A sixth try
        // after another 30 s would be due before 104 s, so 110 one-second passes would catch it.
        for (int pass = 0; pass < 110; ++pass) {
            std::uint32_t before = s.parent_tries;
            desktop::guard_steady_pass(app, "main", s);
            // A change in parent_tries is the sign that this pass re-attached. The time is taken
            // after the pass, so it includes the pass's own second.
            if (s.parent_tries != before) reattached_at.push_back(base::now_ms() - start);
        }
        EXPECT_EQ(s.parent_tries, 5u);
        // One healthy pass starts the count again; the next bad spell re-attaches at once.
        win::sim::set_setparent_fails(false);
        // Attaching needs SetParent to work, so the failure is lifted first.
        attach_pond(pond);
        desktop::guard_steady_pass(app, "main", s);
        EXPECT_EQ(s.parent_tries, 0u);
        // Has to come before the failure is switched on again, or this call would fail as well and
        // the parent would stay good.
        win::SetParent(pond, nullptr);
        win::sim::set_setparent_fails(true);
        std::uint64_t const bad_again = base::now_ms();
        desktop::guard_steady_pass(app, "main", s);
        EXPECT_EQ(s.parent_tries, 1u);
        healed_reattach_delay = base::now_ms() - bad_again;
        lines = log_since(mark);
    });
    // The wait before each try, in seconds. Passes are a second apart, so a try may come up to a
    // second late: the fourth falls 25.0 to just under 26.0 s after the third.
    std::uint64_t const gaps_s[] = {1, 3, 9, 25, 30};
    ASSERT_EQ(reattached_at.size(), 5u);
    std::uint64_t prev = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // On the first pass (one a second) at least the back-off after the previous one.
        EXPECT_GE(reattached_at[i] - prev, gaps_s[i] * 1000);
        EXPECT_LT(reattached_at[i] - prev, gaps_s[i] * 1000 + 1000);
        prev = reattached_at[i];
    }
    // The fifth try is long past by now and the counter is back at zero, so the one-second wait
    // has already run out when the parent turns bad again.
    EXPECT_LT(healed_reattach_delay, 2000u);
    // Try 1 appears in both bad spells, tries 2 to 5 only in the first.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(count_prefix(lines, "guard: 重挂桌面层（第 " + std::to_string(n) + " 次）"), n == 1 ? 2u : 1u);
    EXPECT_EQ(count_prefix(lines, "guard: 重挂桌面层（第 6 次）"), 0u);
    // Matches the start and end of a state line and leaves the rectangle between them open. The
    // size test comes first because the start position for compare would wrap round on a line
    // shorter than the ending.
    auto states_ending = [&](std::string const& end) {
        return std::count_if(lines.begin(), lines.end(), [&](std::string const& l) {
            return l.rfind("guard: 父级异常 rect=", 0) == 0 && l.size() > end.size() &&
                   l.compare(l.size() - end.size(), end.size(), end) == 0;
        });
    };
    EXPECT_EQ(states_ending(" tries=5 等待=30s"), 1);
    // Both bad spells begin with no tries made and a one-second wait, hence two such lines.
    EXPECT_EQ(states_ending(" tries=0 等待=1s"), 2);
    EXPECT_EQ(count_prefix(lines, "guard: 父级正常"), 1u);
}

// The shell ends and comes back with new windows; the pond window, left on the desktop, follows
// it into the new shell.
TEST(GuardSteady, FollowsTheShellWhenItRestartsWithNewHandles) {
    std::vector<std::string> lines;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND pond) {
        attach_pond(pond);
        auto const old_shell = win::sim::shell();
        // Must be set before the shell is killed: it makes the pond window move to the desktop
        // instead of being destroyed with its parent.
        win::sim::set_shell_children_orphaned(true);
        win::sim::kill_shell();
        ASSERT_EQ(win::GetAncestor(pond, win::GA_PARENT), win::GetDesktopWindow());
        auto mark = log_mark();
        auto s = steady_state();
        // These two passes run with no shell at all. The first re-attach falls here and finds
        // neither Progman nor a host, which uses up one try and lengthens the next wait to 3 s.
        desktop::guard_steady_pass(app, "main", s);
        desktop::guard_steady_pass(app, "main", s);
        win::sim::start_shell();
        auto const new_shell = win::sim::shell();
        ASSERT_NE(new_shell.progman, nullptr);
        EXPECT_NE(new_shell.progman, old_shell.progman);
        bool healthy = false;
        // The second try has to wait out the back-off, so several passes may find the parent still
        // bad. The bound of 10 ends the loop if the window never recovers.
        for (int pass = 0; pass < 10 && !healthy; ++pass) {
            desktop::guard_steady_pass(app, "main", s);
            healthy = !desktop::parent_bad(pond);
        }
        EXPECT_TRUE(healthy);
        // Two passes in a row include one that checks the slot below the icons, so the parent,
        // slot and placement can all be compared afterwards.
        desktop::guard_steady_pass(app, "main", s);
        desktop::guard_steady_pass(app, "main", s);
        EXPECT_EQ(win::GetAncestor(pond, win::GA_PARENT), new_shell.progman);
        EXPECT_EQ(win::GetWindow(new_shell.defview, win::GW_HWNDNEXT), pond);
        EXPECT_EQ(desktop::window_rect(pond), paved);
        EXPECT_TRUE(win::IsWindowVisible(pond));
        lines = log_since(mark);
    });
    EXPECT_EQ(count_prefix(lines, "guard: 重挂桌面层（第 1 次）"), 1u);
    EXPECT_EQ(count_prefix(lines, "attach: split: 拿不到 Progman → 跳过"), 1u);
    EXPECT_EQ(count_prefix(lines, "find_host: NO host at all (best=0 fallback=0)"), 1u);
    EXPECT_EQ(count_prefix(lines, "guard: 重挂桌面层（第 2 次）"), 1u);
    EXPECT_EQ(count_prefix(lines, "guard: 父级正常"), 1u);
}

// The default desktop restarts its shell: the pond window, a child of the old shell's window, is
// destroyed with it, while the framework keeps its (now dead) handle. The guard finds a window it
// cannot read with a bad parent: it tries its five re-attaches with the back-off, then only keeps
// its state line. Each pass waits its second, and a third minute adds no line.
TEST(GuardSteady, ShellRestartTakesThePondWindowWithItAndTheGuardStopsAfterFiveTries) {
    AppHarness h(win::sim::Scenario::win11());
    forget_guard_states();
    std::vector<std::string> two_minutes, three_minutes;
    h.run([&](webview::App& app) {
        win::HWND pond = h.pond();
        attach_pond(pond);
        auto s = steady_state();
        // Lets the healthy state be logged before the mark, so the counts below cover the restart
        // alone.
        desktop::guard_steady_pass(app, "main", s);
        auto mark = log_mark();
        win::sim::kill_shell();
        win::sim::start_shell();
        ASSERT_NE(win::sim::shell().tray, nullptr) << "the taskbar comes back";
        EXPECT_FALSE(win::IsWindow(pond));
        // The framework still hands out the old handle, so the guard takes the path for a bad
        // parent rather than the one for a missing window.
        EXPECT_EQ(desktop::main_window_hwnd(app, "main"), pond);
        auto const start = base::now_ms();
        // Five tries are through after little more than a minute; the rest of the two minutes
        // would reveal a sixth.
        for (int pass = 0; pass < 120; ++pass) desktop::guard_steady_pass(app, "main", s);
        EXPECT_GE(base::now_ms() - start, 120'000u) << "each pass waits its second";
        two_minutes = log_since(mark);
        for (int pass = 0; pass < 60; ++pass) desktop::guard_steady_pass(app, "main", s);
        three_minutes = log_since(mark);
        EXPECT_FALSE(win::IsWindow(pond));
    });
    EXPECT_EQ(count_prefix(two_minutes, "guard: 重挂桌面层（第 "), 5u);
    EXPECT_EQ(count_prefix(two_minutes, "guard: 重挂桌面层（第 5 次）"), 1u);
    // A dead handle does not count as visible, so the guard tries to show it again on later passes
    // too, but the unchanged text is logged once.
    EXPECT_EQ(count_prefix(two_minutes, "guard: 壁纸窗口被隐藏 → SW_SHOWNA 恢复 rect=None"), 1u);
    ASSERT_FALSE(two_minutes.empty());
    EXPECT_EQ(two_minutes.back(), "guard: 父级异常 rect=None tries=5 等待=30s");
    // Comparing the whole lists shows that no line of any kind was added in the third minute.
    EXPECT_EQ(three_minutes, two_minutes);
}

// The window goes away for good: the guard says so once, however long it lasts, and does nothing else.
TEST(GuardSteady, MissingWindowIsReportedOnce) {
    std::vector<std::string> lines;
    run_guard(win::sim::Scenario::win11(), [&](webview::App& app, win::HWND) {
        // Works on a window of its own, so the one to be closed is not the pond window the harness
        // holds.
        auto config = desktest::pond_window_config();
        config.label = "second";
        auto built = app.build_window(config);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        win::HWND second = desktop::main_window_hwnd(app, "second");
        ASSERT_NE(second, nullptr);
        attach_pond(second);
        auto s = steady_state();
        desktop::guard_steady_pass(app, "second", s);
        desktop::guard_steady_pass(app, "second", s);
        // The body runs on a host thread, so the close is handed to the loop thread.
        desktest::on_loop(app, [&] { ASSERT_TRUE(app.get_window("second")->close()); });
        auto mark = log_mark();
        for (int pass = 0; pass < 4; ++pass) desktop::guard_steady_pass(app, "second", s);
        // The two passes before the close counted; the four without a window did not, so the
        // rhythm of the Z-slot checks stands still meanwhile.
        EXPECT_EQ(s.zslot_tick, 2u) << "passes without the window do not count";
        lines = log_since(mark);
    });
    // Equality with the full list, not a count of one prefix, is what shows that the other repair
    // steps stayed silent.
    EXPECT_EQ(lines, (std::vector<std::string>{"guard: 稳态 hwnd=0（主窗句柄消失！）"}));
}

// Being set is enough for the variable, even when it is empty, but a value that is not valid text
// counts as not set. For the flag the name alone matters: a directory works as well as a file.
TEST(GuardSwitch, VariableOrFlagSwitchesTheGuardOff) {
    auto& home = desktest::home();
    auto const flag = home.product_dir() / "no_wallpaper_guard.flag";
    struct Row {
        char const* name;
        std::optional<std::string> variable;
        enum { None, File, Directory } flag;
        bool off;
    } const rows[] = {
        {"nothing", std::nullopt, Row::None, false},
        {"empty variable", "", Row::None, true},
        {"variable with a value", "1", Row::None, true},
        {"variable that is not valid text", std::string("\xff\xfe"), Row::None, false},
        {"flag file", std::nullopt, Row::File, true},
        {"flag directory", std::nullopt, Row::Directory, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        home.set("POND_NO_WP_GUARD", r.variable);
        // The flag can only be created once its parent directory exists; an existing directory is
        // left as it is.
        std::filesystem::create_directories(home.product_dir());
        if (r.flag == Row::File) std::ofstream(flag) << "";
        if (r.flag == Row::Directory) std::filesystem::create_directory(flag);
        EXPECT_EQ(desktop::guard_switched_off(), r.off);
        // Removes a file or an empty directory alike and does nothing if neither is there, so the
        // next row starts without a flag.
        std::filesystem::remove(flag);
    }
    // Unsets the variable for good, so that no later test in the process finds the guard switched
    // off.
    home.set("POND_NO_WP_GUARD", std::nullopt);
}

}  // namespace
