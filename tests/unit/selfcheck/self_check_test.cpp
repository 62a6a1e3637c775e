// The on-screen self-check over the simulated desktop: the verdict of one stage, the whole
// sequence with its remedies per desktop fault, the covering-window list and the shell tree.

#include <gtest/gtest.h>

#include <optional>

#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "src/desktop/desktop_queries.h"
#include "src/desktop/desktop_split.h"
#include "src/desktop/self_check.h"
#include "support/scenario.h"
#include "support/desk_log.h"

// Window descriptions are written with designated initializers that name only what a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using desktest::contains;
using desktest::count_prefix;
using desktest::first_with_prefix;
using desktest::log_mark;
using desktest::log_since;
using desktop::ScreenSample;

// The checks compare screen points with an earlier sample, so the pond is noticed only where this
// colour differs from what the screen showed before.
constexpr win::COLORREF pond_colour = win::RGB(200, 30, 30);

// The pond window as the framework creates it: hidden, frameless, of this process.
win::HWND make_pond() {
    // WS_POPUP without WS_VISIBLE keeps the window hidden until it is attached. The rectangle is
    // only a starting size: once attached, the pond reads back as (-8, -8, 1928, 1088) in the
    // DeskTree test below.
    win::HWND pond = fwtest::create_own_window(u"FinwhirlPond", win::RECT{0, 0, 1920, 1080}, win::WS_POPUP);
    win::sim::set_paint(pond, pond_colour);
    return pond;
}

// Puts the pond behind the icons as the attach thread does (split first when asked to).
void attach(win::HWND pond, bool split_first) {
    // Without the split the pond goes onto the desktop as the scenario left it. The NeedsTheSplit
    // case relies on that, since there the sequence itself has to do the splitting.
    if (split_first) (void)desktop::split();
    (void)desktop::attach_valid(pond);
    // Gives the window its final rectangle under the parent it now has, reaching 8 pixels past
    // each edge of a 1920 x 1080 screen.
    desktop::repave(pond);
}

// format_screen_sample: each point as #RRGGBB from 0x00BBGGRR, "=?" for an unreadable one, the
// centre behind " |中心".
TEST(FormatScreenSample, WritesEachPointInOrder) {
    // A colour keeps red in its low byte, so 0x00332211 is written #112233, 0x00000001 is #010000
    // and 0x00010000 is #000001. The unreadable mark has no space in front of it, hence "#112233=?
    // #112233". A default-constructed sample counts as unreadable at all five points.
    struct Row {
        char const* name;
        ScreenSample sample;
        char const* text;
    } const rows[] = {
        {"all unreadable", ScreenSample{}, " [screen:=?=?=?=? |中心=?]"},
        {"black centre", ScreenSample{{0x00332211, 0x00FFFFFF, 0x00000001, 0x00010000, 0x00000000}},
         " [screen: #112233 #FFFFFF #010000 #000001 |中心 #000000]"},
        {"one unreadable corner", ScreenSample{{0x00332211, win::CLR_INVALID, 0x00332211, 0x00332211, 0x00332211}},
         " [screen: #112233=? #112233 #112233 |中心 #112233]"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(desktop::format_screen_sample(r.sample), r.text);
    }
}

// One unreadable point out of five is enough to make the sample invalid, here the centre at index
// 4.
TEST(ScreenSample, ValidOnlyWithoutUnreadablePoints) {
    ScreenSample s{{1, 2, 3, 4, 5}};
    EXPECT_TRUE(s.valid());
    s.points[4] = win::CLR_INVALID;
    EXPECT_FALSE(s.valid());
}

// sample_screen reads the five points of the screen as it is composed now.
TEST(SampleScreen, ReadsTheComposedScreen) {
    // With no taskbar and a wallpaper of known colour, the expected value of the first point is
    // exact.
    fwtest::SimDesktop desk(win::sim::Scenario::win11().without_taskbar().with_wallpaper(win::RGB(20, 60, 110)));
    auto s = desktop::sample_screen();
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s.points[0], win::RGB(20, 60, 110));
    // Locking makes all five reads fail, and the text then equals that of a default-constructed
    // sample.
    win::sim::set_screen_locked(true);
    EXPECT_EQ(desktop::format_screen_sample(desktop::sample_screen()), " [screen:=?=?=?=? |中心=?]");
}

// selfcheck(baseline, stage) on a desktop whose screen does not change: the baseline decides.
class SelfcheckVerdict : public ::testing::Test {
protected:
    // Must stay declared before `screen`: members are initialised in declaration order, and
    // sampling needs the simulated desktop to exist already.
    fwtest::SimDesktop desk{win::sim::Scenario::win11()};
    ScreenSample screen = desktop::sample_screen();
    void SetUp() override {
        ASSERT_TRUE(screen.valid());
        // A baseline of one colour is itself treated as untrustworthy, so on a plain desktop the
        // cases that expect a real comparison would end in "assume on screen" instead.
        ASSERT_NE(screen.points[0], screen.points[3]) << "the desktop needs two colours for these cases";
    }
};

// A baseline that cannot be relied on must not lead to a fault report, so the verdict is true
// whatever the screen shows, and the log says the judgement was given up.
TEST_F(SelfcheckVerdict, UntrustworthyBaselineAssumesOnScreen) {
    struct Row {
        char const* name;
        ScreenSample baseline;
    } const rows[] = {
        {"one unreadable point",
         [&] {
             // Starts from the real screen and spoils one corner, so the four other points still
             // match and the unreadable one alone decides.
             auto b = screen;
             b.points[2] = win::CLR_INVALID;
             return b;
         }()},
        {"single colour", ScreenSample{{7, 7, 7, 7, 7}}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        auto mark = log_mark();
        auto start = desk.clock().now_ms();
        EXPECT_TRUE(desktop::selfcheck(r.baseline, "1-初挂"));
        // There is no early exit for a bad baseline: three samples are taken with 700 ms before
        // each, 2100 ms in all on the simulated clock.
        EXPECT_EQ(desk.clock().now_ms() - start, 3 * 700u);
        auto lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "selfcheck[1-初挂]: ⚠ 采样不可信（锁屏/关屏/纯色桌面）" +
                                desktop::format_screen_sample(screen) + " → 放弃判定（不据此报故障）");
    }
}

TEST_F(SelfcheckVerdict, FirstDifferingSampleConcludesAtOnce) {
    auto baseline = screen;
    // The XOR flips the lowest bit of each colour channel, for example 0x00332211 becomes
    // 0x00322310. The point stays readable and differs by one level per channel, so the test also
    // shows that the comparison has no tolerance.
    baseline.points[4] ^= 0x00010101;  // only the centre differs from what the screen shows
    auto mark = log_mark();
    auto start = desk.clock().now_ms();
    EXPECT_TRUE(desktop::selfcheck(baseline, "2-分裂后"));
    // Only the wait before the first sample has passed; one differing point ends the stage without
    // the other two samples.
    EXPECT_EQ(desk.clock().now_ms() - start, 700u);
    auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "selfcheck[2-分裂后]: 第1次采样 与基准不同点=1/5" + desktop::format_screen_sample(screen) +
                            " → ✅ 画面已上屏");
}

// Samples scripted unreadable (one failing GetPixel spoils a whole sample of five).
TEST_F(SelfcheckVerdict, UnreadableSamplesAreIgnored) {
    // A sample takes five entries of the script, one per point. The four trailing false values
    // keep the next sample aligned with its own five.
    std::vector<bool> const bad_sample{true, false, false, false, false};
    std::vector<bool> const good_sample(5, false);
    // A single readable sample equal to the baseline is enough for a false verdict, as the first
    // row shows. Only when no sample at all is readable does the check assume the page is on
    // screen.
    struct Row {
        char const* name;
        std::vector<std::vector<bool>> samples;
        bool verdict;
        char const* line_start;
    } const rows[] = {
        {"two unreadable, then equal",
         {bad_sample, bad_sample, good_sample},
         false,
         "selfcheck[1-初挂]: 3 次采样与挂载前基准**逐点相同**"},
        {"three unreadable", {bad_sample, bad_sample, bad_sample}, true, "selfcheck[1-初挂]: ⚠ 采样不可信"},
        {"three equal",
         {good_sample, good_sample, good_sample},
         false,
         "selfcheck[1-初挂]: 3 次采样与挂载前基准**逐点相同**"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<bool> script;
        for (auto const& s : r.samples) script.insert(script.end(), s.begin(), s.end());
        // Set after the fixture has taken `screen`, so the 15 scripted reads are spent by the
        // three samples of the check and not by the baseline.
        win::sim::script_pixel_failures(script);
        auto mark = log_mark();
        EXPECT_EQ(desktop::selfcheck(screen, "1-初挂"), r.verdict);
        auto lines = log_since(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(count_prefix(lines, r.line_start), 1u) << lines[0];
    }
}

// selfcheck_sequence per scenario, the pond a web view's window attached as the attach thread
// attaches it (split first), its page drawing or never drawing: the conclusion, and what the screen
// really shows at the centre and at the first icon. A page that never draws leaves the screen as
// it was, so every stage fails. On the raised desktop of 24H2 a pond that is not layered reaches
// the screen black, or above the icons; the check sees changed pixels either way and calls it on
// screen, which is why the attach makes it a layered child there.
enum class Page { Draws, NeverDraws };

struct ScenarioCase {
    std::string name;
    win::sim::Scenario (*make)();
    bool strip_layering;  // undo the layering the attach adds
    Page page;
    char const* conclusion;
    bool painted;
    win::COLORREF centre, first_icon;
};

void PrintTo(ScenarioCase const& c, std::ostream* os) { *os << c.name; }

class SelfcheckPerScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(SelfcheckPerScenario, ConclusionAndTheScreen) {
    auto const& c = GetParam();
    fwtest::SimDesktop desk(c.make());
    win::HWND pond = fwtest::create_own_window(u"FinwhirlPond", win::RECT{0, 0, 1920, 1080}, win::WS_POPUP);
    (void)win::sim::add_web_view_children(pond);
    std::optional<win::sim::Frame> page;
    if (c.page == Page::Draws) page = win::sim::Frame{1, 1, {pond_colour}};
    win::sim::set_frame_source(pond, [page] { return page; });
    (void)desktop::split();
    auto baseline = desktop::sample_screen();
    attach(pond, false);
    if (c.strip_layering)
        win::SetWindowLongPtrW(pond, win::GWL_EXSTYLE, win::GetWindowLongPtrW(pond, win::GWL_EXSTYLE) & ~win::WS_EX_LAYERED);
    (void)win::ShowWindow(pond, win::SW_SHOWNA);
    auto mark = log_mark();
    EXPECT_EQ(desktop::selfcheck_sequence(pond, baseline), c.painted);
    auto lines = log_since(mark);
    EXPECT_EQ(count_prefix(lines, c.conclusion), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_prefix(lines, std::string("selfcheck: 最终 painted_on_screen=") + (c.painted ? "true" : "false")), 1u);
    win::HDC dc = win::GetDC(nullptr);
    EXPECT_EQ(win::GetPixel(dc, 960, 540), c.centre);
    EXPECT_EQ(win::GetPixel(dc, 20, 20), c.first_icon);
    win::ReleaseDC(nullptr, dc);
}

win::sim::Scenario win11_pre_24h2() { return win::sim::Scenario::win11().with_pre_24h2_painting(); }
win::sim::Scenario win11_above_icons() { return win::sim::Scenario::win11().with_unlayered_child_above_icons(); }

constexpr char on_screen[] = "selfcheck: ✅ 结论=初挂即上屏";
constexpr char nowhere[] = "selfcheck: ⛔ 结论=全部策略均未让画面出现";
constexpr win::COLORREF wallpaper = win::RGB(20, 60, 110), icon = win::RGB(230, 230, 230), black = 0;

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SelfcheckPerScenario,
    ::testing::Values(
        ScenarioCase{"win10", win::sim::Scenario::win10, false, Page::Draws, on_screen, true, pond_colour, icon},
        ScenarioCase{"win10_blank_page", win::sim::Scenario::win10, false, Page::NeverDraws, nowhere, false, wallpaper,
                     icon},
        ScenarioCase{"win11_24h2", win::sim::Scenario::win11, false, Page::Draws, on_screen, true, pond_colour, icon},
        ScenarioCase{"win11_24h2_blank_page", win::sim::Scenario::win11, false, Page::NeverDraws, nowhere, false,
                     wallpaper, icon},
        ScenarioCase{"win11_24h2_not_layered", win::sim::Scenario::win11, true, Page::Draws, on_screen, true, black,
                     icon},
        ScenarioCase{"win11_24h2_not_layered_blank_page", win::sim::Scenario::win11, true, Page::NeverDraws, nowhere,
                     false, wallpaper, icon},
        ScenarioCase{"win11_24h2_above_icons", win11_above_icons, false, Page::Draws, on_screen, true, pond_colour,
                     icon},
        ScenarioCase{"win11_24h2_above_icons_not_layered", win11_above_icons, true, Page::Draws, on_screen, true,
                     pond_colour, pond_colour},
        ScenarioCase{"win11_24h2_above_icons_not_layered_blank_page", win11_above_icons, true, Page::NeverDraws,
                     nowhere, false, wallpaper, icon},
        ScenarioCase{"win11_before_24h2", win11_pre_24h2, false, Page::Draws, on_screen, true, pond_colour, icon},
        ScenarioCase{"nosplit", win::sim::Scenario::nosplit, false, Page::Draws, on_screen, true, pond_colour, icon},
        ScenarioCase{"nosplit_blank_page", win::sim::Scenario::nosplit, false, Page::NeverDraws, nowhere, false,
                     wallpaper, icon}),
    [](auto const& info) { return info.param.name; });

// selfcheck_sequence per desktop fault: the stage that brings the page on screen, the conclusion
// and the final line.
struct SequenceCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    std::string name;
    win::sim::WallpaperFault fault;
    bool split_first;
    // False leaves the pond attached and sized while its picture stays off the screen, a state no
    // change of host can cure.
    bool composited;
    bool opaque_sibling_in_workerw;        // another program's window fills the wallpaper WorkerW
    std::vector<std::string> line_starts;  // in this order among the sequence's lines
    // Expected both as the return value and in the final log line.
    bool painted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(SequenceCase const& c, std::ostream* os) { *os << c.name; }

class SelfcheckSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SelfcheckSequence, ConcludesAtTheStageThatWorks) {
    auto const& c = GetParam();
    fwtest::SimDesktop desk(win::sim::Scenario::win11().with_wallpaper_fault(c.fault));
    win::HWND pond = make_pond();
    // The split has to come first because the wallpaper WorkerW is the sibling's parent. Being a
    // child window, the sibling is not taken for a top-level covering window, so the stages still
    // run.
    if (c.opaque_sibling_in_workerw) {
        (void)desktop::split();
        win::sim::add_window({.style = win::WS_CHILD | win::WS_VISIBLE,
                              .rect = {0, 0, 1920, 1080},
                              .parent = desk.shell().wallpaper_workerw});
    }
    // Taken before the pond is attached: a baseline that already contained the pond would match
    // the later samples and look like a failure.
    auto baseline = desktop::sample_screen();
    attach(pond, c.split_first);
    win::sim::set_composited(pond, c.composited);

    // Placed after the setup so that log lines from its own split and attach cannot satisfy the
    // expected texts.
    auto mark = log_mark();
    EXPECT_EQ(desktop::selfcheck_sequence(pond, baseline), c.painted);
    auto lines = log_since(mark);
    std::size_t at = 0;
    // Looks for the texts as an ordered subsequence. Other lines may stand in between, and each
    // search resumes at the line of the previous match, so a text found only earlier in the log
    // fails.
    for (auto const& want : c.line_starts) {
        while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "missing, or out of order: " << want << "\n" << ::testing::PrintToString(lines);
    }
    std::string final_line = first_with_prefix(lines, "selfcheck: 最终 ");
    // The rectangle and the sample are read again here, after the sequence has returned, so the
    // match also shows that the final line describes the state the window was left in.
    EXPECT_EQ(final_line, "selfcheck: 最终 painted_on_screen=" + std::string(c.painted ? "true" : "false") + " rect=" +
                              desktop::format_rect(desktop::window_rect(pond)) + desktop::sample_and_format_screen());
    // Whatever the verdict, the window ends paved behind the icons again.
    EXPECT_FALSE(desktop::size_bad(pond));
    EXPECT_FALSE(desktop::parent_bad(pond));
}

// The stages are first attach, split, move under the WorkerW, then topmost as a diagnosis,
// followed by a restore. In NeedsTheSplit the wallpaper hides Progman's children only while
// unsplit: stage 1 sees three equal samples, the split is sent, and the first sample of stage 2
// differs, so the result is true. In CoveredBySibling the pond does appear when topmost, yet the
// result stays false, because stage 4 only tells what is in the way and is undone.
INSTANTIATE_TEST_SUITE_P(
    Faults, SelfcheckSequence,
    ::testing::Values(
        SequenceCase{"OnScreenAtOnce",
                     win::sim::WallpaperFault::None,
                     true,
                     true,
                     false,
                     {"selfcheck[1-初挂]: 第1次采样", "selfcheck: ✅ 结论=初挂即上屏"},
                     true},
        SequenceCase{"NeedsTheSplit",
                     win::sim::WallpaperFault::OverProgmanChildrenWhileUnsplit,
                     false,
                     true,
                     false,
                     {"selfcheck[1-初挂]: 3 次采样", "selfcheck[2-分裂]: split: 🔧 已发 0x052C", "desk_tree: Progman=0x",
                      "selfcheck[2-分裂后]: 第1次采样", "selfcheck: ✅ 结论=**需要 0x052C 分裂桌面层**"},
                     true},
        SequenceCase{"NeedsTheWorkerW",
                     win::sim::WallpaperFault::OverProgmanChildren,
                     true,
                     true,
                     false,
                     {"selfcheck[1-初挂]: 3 次采样", "selfcheck[2-分裂]: split: 桌面层已分裂",
                      "selfcheck[2-分裂后]: 3 次采样", "selfcheck[3-换宿主]: SetParent → 0x",
                      "selfcheck[3-换宿主后]: 第1次采样", "selfcheck: ✅ 结论=必须挂在 WorkerW 之下"},
                     true},
        SequenceCase{"CoveredBySibling",
                     win::sim::WallpaperFault::OverProgmanChildren,
                     true,
                     true,
                     true,
                     {"selfcheck[3-换宿主后]: 3 次采样", "selfcheck[4-置顶诊断]: 第1次采样",
                      "selfcheck[4-置顶诊断]: 🟡 置顶后能上屏", "selfcheck[还原]: 宿主 0x",
                      "selfcheck: ⛔ 结论=全部策略均未让画面出现"},
                     false},
        SequenceCase{"WallpaperOverEveryHost",
                     win::sim::WallpaperFault::OverProgmanAndWorkerChildren,
                     true,
                     true,
                     false,
                     {"selfcheck[3-换宿主后]: 3 次采样", "selfcheck[4-置顶诊断]: 3 次采样",
                      "selfcheck[4-置顶诊断]: 🔴 置顶后依旧不上屏", "selfcheck[还原]: 宿主 0x",
                      "selfcheck: ⛔ 结论=全部策略均未让画面出现"},
                     false},
        SequenceCase{"NeverComposed",
                     win::sim::WallpaperFault::None,
                     true,
                     false,
                     false,
                     {"selfcheck[3-换宿主后]: 3 次采样", "selfcheck[4-置顶诊断]: 3 次采样",
                      "selfcheck[4-置顶诊断]: 🔴 置顶后依旧不上屏", "selfcheck: ⛔ 结论=全部策略均未让画面出现"},
                     false}),
    [](auto const& info) { return info.param.name; });

// A locked screen gives an unreadable baseline: the check reports the page as painted.
TEST(SelfcheckSequenceScreen, LockedScreenAssumesPainted) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND pond = make_pond();
    // Locked before the baseline and kept locked, so neither the baseline nor the later samples
    // are readable.
    win::sim::set_screen_locked(true);
    auto baseline = desktop::sample_screen();
    attach(pond, true);
    auto mark = log_mark();
    EXPECT_TRUE(desktop::selfcheck_sequence(pond, baseline));
    auto lines = log_since(mark);
    EXPECT_EQ(count_prefix(lines, "selfcheck[1-初挂]: ⚠ 采样不可信"), 1u);
    // The assumed verdict of stage 1 ends the sequence as a success, so no remedy is tried on a
    // screen that cannot be read.
    EXPECT_EQ(count_prefix(lines, "selfcheck: ✅ 结论=初挂即上屏 [screen:=?=?=?=? |中心=?]"), 1u);
}

// covering_windows: which top-level windows count as covering the desktop.
TEST(CoveringWindows, CountsOnlyForeignOpaqueWindowsOfAtLeast200Pixels) {
    struct Row {
        char const* name;
        win::sim::WindowDesc desc;
        bool cloaked;
        bool counts;
    } const rows[] = {
        {"200 x 200", {.rect = {10, 10, 210, 210}}, false, true},
        {"199 wide", {.rect = {10, 10, 209, 210}}, false, false},
        {"199 high", {.rect = {10, 10, 210, 209}}, false, false},
        {"tool window", {.ex_style = win::WS_EX_TOOLWINDOW}, false, false},
        {"click-through", {.ex_style = win::WS_EX_TRANSPARENT}, false, false},
        {"layered no-activate", {.ex_style = win::WS_EX_LAYERED | win::WS_EX_NOACTIVATE}, false, false},
        {"cloaked", {}, true, false},
        {"shell class", {.class_name = u"Shell_SecondaryTrayWnd"}, false, false},
        {"shell class, other case", {.class_name = u"workerw"}, false, true},
        {"hidden", {.style = win::WS_OVERLAPPEDWINDOW}, false, false},
        {"minimised", {.style = win::WS_VISIBLE | win::WS_MINIMIZE | win::WS_OVERLAPPEDWINDOW}, false, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        fwtest::SimDesktop desk(win::sim::Scenario::win11());
        win::HWND w = win::sim::add_window(r.desc);
        if (r.cloaked) win::sim::set_cloaked(w, win::DWM_CLOAKED_SHELL);
        auto found = desktop::covering_windows();
        EXPECT_EQ(std::find(found.begin(), found.end(), w) != found.end(), r.counts);
    }
}

TEST(CoveringWindows, OwnWindowsNeverCount) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    // Visible and large enough to count if it were foreign; only its owning process excludes it.
    // The empty list also shows that the shell's own windows are left out.
    fwtest::create_own_window(u"Settings", win::RECT{0, 0, 800, 600}, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(desktop::covering_windows().empty());
}

// A covering window makes the screen comparison meaningless: the whole check is skipped.
TEST(CoveringWindows, SkipTheWholeCheck) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11());
    win::HWND pond = make_pond();
    auto baseline = desktop::sample_screen();
    attach(pond, true);
    // Added after the baseline and the attach, so it is the one obstacle the check finds when it
    // starts.
    win::sim::add_window({.rect = {0, 0, 400, 300}});
    auto mark = log_mark();
    auto start = desk.clock().now_ms();
    EXPECT_TRUE(desktop::selfcheck_sequence(pond, baseline));
    // A stage waits 700 ms before its first sample, so an unmoved clock proves that none was
    // entered.
    EXPECT_EQ(desk.clock().now_ms(), start) << "no stage ran";
    auto lines = log_since(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "selfcheck: 跳过（1 个窗口压在桌面上，屏幕判据不成立）" + desktop::sample_and_format_screen());
    EXPECT_EQ(count_prefix(lines, "selfcheck: 最终 painted_on_screen=true rect=Some(("), 1u);
}

// desk_tree lists the shell window's first 24 children, top first, with their style flags.
TEST(DeskTree, ListsTheFirst24ChildrenWithTheirFlags) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11().already_split());
    win::HWND progman = desk.shell().progman;
    // More children than the list may hold, so the limit of 24 is really reached.
    for (int i = 0; i < 30; ++i) win::sim::add_window({.style = win::WS_CHILD | win::WS_VISIBLE, .parent = progman});
    // Carries a style bit that has no name in the listing: it is written as "(none)", unlike "(-)"
    // for a window with no extended style at all.
    win::HWND edge = win::sim::add_window(
        {.style = win::WS_CHILD | win::WS_VISIBLE, .ex_style = win::WS_EX_WINDOWEDGE, .parent = progman});
    // Made after the fillers, like the edge window, because both are expected among the 24 listed
    // children.
    win::HWND tool = win::sim::add_window({.class_name = u"Tool",
                                           .style = win::WS_CHILD,
                                           .ex_style = win::WS_EX_TOOLWINDOW | win::WS_EX_NOACTIVATE,
                                           .rect = {1, 2, 3, 4},
                                           .parent = progman});
    win::sim::set_cloaked(tool, win::DWM_CLOAKED_APP);
    win::HWND pond = make_pond();
    attach(pond, false);

    std::string tree = desktop::desk_tree(pond);
    EXPECT_EQ(tree.rfind("desk_tree: Progman=0x" + desktop::hwnd_hex(progman) + " vis=1 rect=" +
                             desktop::format_rect(desktop::window_rect(progman)) + " | 子级 Z 序(顶→底): [0x",
                         0),
              0u)
        << tree;
    std::size_t entries = 0;
    // Counts entries by their opening " [0x". The "Progman=0x" of the heading has no bracket and
    // is not counted.
    for (auto at = tree.find(" [0x"); at != std::string::npos; at = tree.find(" [0x", at + 1)) ++entries;
    EXPECT_EQ(entries, 24u);
    EXPECT_TRUE(contains(tree, " [0x" + desktop::hwnd_hex(tool) +
                                   " Tool vis=0 rect=Some((1, 2, 3, 4)) ex=0x08000080(TOOLWIN|NOACTIVATE) CLOAKED]"))
        << tree;
    EXPECT_TRUE(contains(tree, " [0x" + desktop::hwnd_hex(edge) +
                                   " ForeignWindow vis=1 rect=Some((100, 100, 900, 700)) "
                                   "ex=0x00000100(none)]"))
        << tree;
    EXPECT_TRUE(contains(tree, "ex=0x00000000(-)")) << tree;
}

TEST(DeskTree, MarksThePondWindow) {
    fwtest::SimDesktop desk(win::sim::Scenario::win11().already_split());
    win::HWND pond = make_pond();
    attach(pond, false);
    std::string tree = desktop::desk_tree(pond);
    // The pond was created hidden, so vis=1 shows that attaching also makes it visible.
    EXPECT_TRUE(
        contains(tree, " [0x" + desktop::hwnd_hex(pond) + " FinwhirlPond vis=1 rect=Some((-8, -8, 1928, 1088))"))
        << tree;
    EXPECT_TRUE(contains(tree, " <<< 壁纸]")) << tree;
}

TEST(DeskTree, WithoutShell) {
    // With no shell window there are no children to list, so the text is the bare notice, and a
    // null pond is accepted.
    fwtest::SimDesktop desk(win::sim::Scenario::noshell());
    EXPECT_EQ(desktop::desk_tree(nullptr), "desk_tree: GetShellWindow()=NULL");
}

}  // namespace
