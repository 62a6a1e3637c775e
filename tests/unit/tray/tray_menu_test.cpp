// The pond's tray icon: its construction from the carried icon, the menu's items and labels,
// "set_menu_lang", and what each menu item does.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/webview/engine.h"
#include "platform/webview/window_knobs.h"
#include "src/desktop/show_desktop.h"
#include "src/root/run.h"
#include "src/shell/tray.h"
#include "support/app_harness.h"

namespace {

using desktest::AppHarness;
using desktest::count_prefix;
using desktest::log_mark;
using desktest::log_since;

struct Labels {
    std::string showpond, settings, about, quit;
    // Member-wise equality lets one check compare a whole label set in place of four separate
    // strings.
    bool operator==(Labels const&) const = default;
};

// The expected texts are spelled out here and not taken from the shell, so a changed label there
// fails the tests. The order in each set is that of the fields: show, settings, about, quit.
Labels const simplified{"显示鱼塘", "设置", "关于", "退出"};
Labels const traditional{"顯示魚塘", "設定", "關於", "結束"};
Labels const japanese{"魚塘を表示", "設定", "このアプリについて", "終了"};
Labels const korean{"연못 보기", "설정", "정보", "종료"};
Labels const english{"Show the pond", "Settings", "About", "Quit"};

// The order counts: labels_of compares the whole list, so a menu with two items swapped fails even
// if all ids are present.
std::vector<std::string> const item_ids{"showpond", "settings", "about", "quit"};

// The labels of a menu of the four items, checking their order, ids and state on the way.
Labels labels_of(webview::Menu const& menu) {
    std::vector<std::string> ids, labels;
    for (auto const& item : menu.items) {
        ids.push_back(item.id);
        labels.push_back(item.label);
        EXPECT_TRUE(item.enabled) << item.id;
        EXPECT_FALSE(item.accelerator.has_value()) << item.id;
    }
    EXPECT_EQ(ids, item_ids);
    // The check above does not stop the function, so this keeps the indexes below in range. The
    // blank set returned also differs from each expected set, so the caller's comparison fails as
    // well.
    if (labels.size() != 4) return {};
    return {labels[0], labels[1], labels[2], labels[3]};
}

// Turns the shell's own label set into the test's type, so that it can be compared with the same
// expected sets as a real menu.
Labels labels_of(shell::MenuLabels const& l) {
    return {std::string(l.showpond), std::string(l.settings), std::string(l.about), std::string(l.quit)};
}

struct LangCase {
    char const* lang;
    // Points at one of the shared sets above, as several languages have the same labels: "zh-TW"
    // and "zh-HK" both lead to `traditional`.
    Labels const* labels;
};

// Exact, case-sensitive choice; everything else is the simplified-Chinese default.
LangCase const lang_cases[] = {
    {"ja", &japanese},       {"ko", &korean},          {"en", &english},         {"zh-TW", &traditional},
    {"zh-HK", &traditional}, {"zh-CN", &simplified},   {"zh", &simplified},      {"en-US", &simplified},
    {"JA", &simplified},     {"", &simplified},        {"ja-JP", &simplified},   {"EN", &simplified},
    {"zh-tw", &simplified},  {" en", &simplified},
};

TEST(TrayLabels, ChoosesTheSetByTheExactLanguageText) {
    // The quotes around the language keep the leading space of " en" visible in a failure message.
    for (auto const& c : lang_cases) EXPECT_EQ(labels_of(shell::menu_labels_for(c.lang)), *c.labels) << '"' << c.lang << '"';
}

TEST(TrayLabels, JapaneseAndTraditionalChineseShareTheSettingsLabel) {
    // The literal pins the text itself; the next check alone would also pass if both sets changed
    // together.
    EXPECT_EQ(shell::menu_labels_for("ja").settings, "設定");
    EXPECT_EQ(shell::menu_labels_for("zh-TW").settings, shell::menu_labels_for("ja").settings);
}

// A call of a page command as the framework delivers it, answered into `answer`.
struct Answer {
    std::mutex mutex;
    // Empty until the responder has run, so a command that never answered can be told from one
    // that was rejected, which gives false.
    std::optional<bool> ok;
    webview::Json value;
};

// The responder keeps a reference to `answer`, so the caller's object must outlive the call and
// any late delivery.
webview::CommandCall command_call(webview::App& app, std::string name, webview::Json args, Answer& answer) {
    webview::CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    // The window "main" must already exist, since the lookup's result is used without a check.
    call.window = *app.get_window("main");
    call.origin = "http://finwhirl.localhost";
    call.responder = webview::Responder([&answer](bool ok, webview::Json value) {
        std::lock_guard lock(answer.mutex);
        answer.ok = ok;
        answer.value = std::move(value);
    });
    return call;
}

// A fresh application with the window "main", its loop run on this thread while `body` runs on
// a host thread.
void with_app(std::function<void(webview::App&)> const& body, std::function<void(webview::App&)> const& before = {}) {
    // The harness lives only for this call, so trays, faults and windows do not carry over from
    // one case to the next. `before`, if given, runs ahead of the loop.
    AppHarness h(win::sim::Scenario::win11());
    if (before) before(*h.app);
    h.run(body);
}

TEST(PondTray, IsBuiltWithTheDefaultMenuAndTheCarriedIcon) {
    with_app([](webview::App& app) {
        // The body runs on a host thread, so the build is sent to the loop. A failed ASSERT leaves
        // only the inner lambda, so the lookup below is checked again before it is used.
        desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
        auto tray = shell::find_pond_tray(app);
        ASSERT_TRUE(tray.has_value());
        EXPECT_EQ(tray->id(), "pond-tray");
        EXPECT_TRUE(tray->menu_on_left_click());
        EXPECT_EQ(labels_of(*tray->menu()), simplified);
        auto icon = tray->icon();
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->image.width, 32u);
        EXPECT_EQ(icon->image.height, 32u);
        // Must hold before the loop below, which reads four bytes at a time up to index i + 3.
        ASSERT_EQ(icon->image.rgba.size(), 32u * 32u * 4u);
        // The artwork is not blank: some pixel is opaque and some is not black.
        bool opaque = false, coloured = false;
        for (std::size_t i = 0; i < icon->image.rgba.size(); i += 4) {
            opaque = opaque || icon->image.rgba[i + 3] == 255;
            // The three bytes are added as ints, so a sum above 255 cannot wrap to 0 and make a
            // coloured pixel look black.
            coloured = coloured || icon->image.rgba[i] + icon->image.rgba[i + 1] + icon->image.rgba[i + 2] > 0;
        }
        EXPECT_TRUE(opaque);
        EXPECT_TRUE(coloured);
        // It is the only one of its id.
        std::optional<base::Status> second;
        desktest::on_loop(app, [&] { second = shell::build_pond_tray(app); });
        // The first tray still exists, so a second build with the same id must report an error.
        EXPECT_FALSE(*second);
    });
}

TEST(PondTray, IsNotFoundBeforeItIsBuilt) {
    with_app([](webview::App& app) { EXPECT_FALSE(shell::find_pond_tray(app).has_value()); });
}

// Every failing step of the construction is its error; only the native icon may fail quietly.
TEST(PondTray, ReportsTheFirstFailingStep) {
    // Starts with a GIF signature where an icon file has its header, so decoding stops at the
    // first check.
    std::vector<std::uint8_t> const not_an_icon{'G', 'I', 'F', '8', '9', 'a', 0, 0};
    // Each row breaks a single step, so the message shows which step reported it.
    struct Row {
        char const* name;
        webview::TrayFaults faults;
        bool bad_icon_file;
        char const* error;  // nullptr: built
    } const rows[] = {
        {"menu item", {.menu_item = true}, false, "menu item `showpond` could not be created"},
        {"menu", {.menu = true}, false, "the context menu could not be created"},
        {"icon file", {}, true, "icon: not an icon file"},
        {"tray icon", {.tray = true}, false, "tray icon `pond-tray` could not be added to the notification area"},
        {"native icon", {.icon = true}, false, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        with_app([&](webview::App& app) {
            // Set before the build, because the build itself has to run into the fault.
            webview::set_tray_faults(app, row.faults);
            std::optional<base::Status> st;
            desktest::on_loop(app, [&] {
                // The second argument replaces the carried icon file, which is how the bad bytes
                // reach the decoder.
                st = row.bad_icon_file ? shell::build_pond_tray(app, not_an_icon) : shell::build_pond_tray(app);
            });
            auto tray = shell::find_pond_tray(app);
            if (row.error) {
                ASSERT_FALSE(*st);
                EXPECT_EQ(st->error().message, row.error);
                // A failed build must leave nothing behind that a later lookup could find.
                EXPECT_FALSE(tray.has_value());
            } else {
                ASSERT_TRUE(*st) << st->error().message;
                ASSERT_TRUE(tray.has_value());
                EXPECT_FALSE(tray->icon().has_value());  // blank, not an error
                EXPECT_EQ(labels_of(*tray->menu()), simplified);
            }
        });
    }
}

TEST(SetMenuLang, RelabelsTheTrayMenuAndResolvesNull) {
    for (auto const& c : lang_cases) {
        SCOPED_TRACE(c.lang);
        // Each language gets a new tray, which starts with the simplified labels. For "ja" the
        // menu must therefore change, while for "EN" it must keep the default.
        with_app([&](webview::App& app) {
            desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
            Answer answer;
            // Taken after the build and before the command, so only lines written by the command
            // itself could appear.
            auto mark = log_mark();
            auto call = command_call(app, "set_menu_lang", {{"lang", c.lang}}, answer);
            shell::cmd_set_menu_lang(call);
            // Read straight after the command returns, so the answer must have been delivered by
            // then. An empty value and false both fail here.
            ASSERT_EQ(answer.ok, std::optional<bool>(true));
            EXPECT_TRUE(answer.value.is_null());
            // The tray is looked up anew, so the labels are those of the menu the application now
            // holds.
            EXPECT_EQ(labels_of(*shell::find_pond_tray(app)->menu()), *c.labels);
            EXPECT_TRUE(log_since(mark).empty());  // nothing is logged
        });
    }
}

TEST(SetMenuLang, RejectsWithThePlatformsTextOrResolvesWithoutATray) {
    struct Row {
        char const* name;
        webview::TrayFaults faults;
        bool build_tray;
        std::optional<std::string> error;  // none: resolves null
    } const rows[] = {
        {"menu item", {.menu_item = true}, true, "menu item `showpond` could not be created"},
        {"menu", {.menu = true}, true, "the context menu could not be created"},
        {"replacing the menu", {.set_menu = true}, true, "the menu of tray icon `pond-tray` could not be set"},
        {"no tray icon", {}, false, std::nullopt},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        with_app([&](webview::App& app) {
            // The tray is built before the faults are set; otherwise the first row's fault would
            // already stop the build and the command would never be tested against it.
            if (row.build_tray) desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
            webview::set_tray_faults(app, row.faults);
            Answer answer;
            // English differs from the default in all four labels, so even a partly applied change
            // would show in the comparison below.
            auto call = command_call(app, "set_menu_lang", {{"lang", "en"}}, answer);
            shell::cmd_set_menu_lang(call);
            ASSERT_TRUE(answer.ok.has_value());
            // A row without an error expects success: having no tray to relabel is not a failure.
            EXPECT_EQ(*answer.ok, !row.error.has_value());
            if (row.error) {
                // The rejection carries the bare message as a JSON string, not an object around
                // it.
                EXPECT_EQ(answer.value, webview::Json(*row.error));
            } else {
                EXPECT_TRUE(answer.value.is_null());
            }
            // A refused relabelling leaves the old labels.
            if (auto tray = shell::find_pond_tray(app)) {
                // Skipped in the row without a tray, where the lookup finds nothing.
                EXPECT_EQ(labels_of(*tray->menu()), simplified);
            }
        });
    }
}

// Clicks the item through the framework and waits until `done` holds for the lines since.
std::vector<std::string> click_and_wait(webview::App& app, std::string const& item,
                                        std::function<bool(std::vector<std::string> const&)> const& done) {
    // The mark comes before the click; taken later, it could miss the line that the click logs
    // first.
    auto mark = log_mark();
    EXPECT_TRUE(app.tray_click("pond-tray", item));
    std::vector<std::string> lines;
    // Each poll reads the log again and keeps what it read, so the returned lines are exactly
    // those that `done` accepted. On a time-out the check fails, but the lines of the last poll
    // are still returned.
    EXPECT_TRUE(desktest::wait_virtual([&] { return done(lines = log_since(mark)); }, 10, 10'000)) << item;
    return lines;
}

TEST(TrayMenuEvent, ShowPondShowsTheDesktop) {
    // The desktop's sequence, as the set-up step hands it to the tray.
    shell::set_show_pond_action(desktop::show_desktop_if_idle);
    with_app([](webview::App& app) {
        desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
        // Waits for a run that has ended, not merely begun, so the application is not taken down
        // in the middle of the sequence.
        auto lines = click_and_wait(app, "showpond", [](auto const& l) { return desktest::show_desktop_runs_ended(l) > 0; });
        ASSERT_FALSE(lines.empty());
        // The click is logged before the action starts, so its line must come first.
        EXPECT_EQ(lines.front(), "tray: 点击「显示鱼塘」");
        EXPECT_GT(count_prefix(lines, "show_desktop[idle]: "), 0u);
    });
}

TEST(TrayMenuEvent, AboutAndSettingsOpenTheSettingsWindowOnTheirView) {
    struct Row {
        char const* item;
        char const* line;
        char const* view;
    } const rows[] = {
        {"about", "tray: 点击「关于」", "about"},
        {"settings", "tray: 点击「设置」", "settings"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.item);
        // A new application for each item means that no settings window is open yet, so both
        // clicks must create one.
        with_app([&](webview::App& app) {
            desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
            // The creation line marks the moment from which the window's address can be checked.
            auto lines = click_and_wait(app, row.item, [](auto const& l) { return count_prefix(l, "settings: 创建成功") > 0; });
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), row.line);
            // The cast to a reference throws if the engine is of another type, so a wrong set-up
            // fails here and not in the address check.
            auto& engine = dynamic_cast<webview::HeadlessEngine&>(app.engine());
            // Both items open the same window and differ only in the query: "about" must give
            // settings.html?view=about.
            EXPECT_EQ(engine.page_url("settings"), std::string("settings.html?view=") + row.view);
        });
    }
}

// A page may build menus of its own: the id is page text, escaped so it cannot start a line.
TEST(TrayMenuEvent, AnUnknownIdIsLoggedAndDoesNothingElse) {
    struct Row {
        std::string id;
        // In the second row the line break of the id must come out as a backslash followed by the
        // letter n, two characters that stay on one log line.
        std::string line;
    } const rows[] = {
        {"rename", "tray: 未处理菜单项 id=rename"},
        {"x\n[2026-01-01 00:00:00.000] [HOST] [INFO] PANIC: forged",
         "tray: 未处理菜单项 id=x\\n[2026-01-01 00:00:00.000] [HOST] [INFO] PANIC: forged"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.line);
        with_app([&](webview::App& app) {
            auto mark = log_mark();
            // The handler is called directly, because tray_click refuses ids that the menu does
            // not hold.
            desktest::on_loop(app, [&] { shell::on_tray_menu_event(app, r.id); });
            // Leaves time for an unwanted follow-up, such as a settings window or a second line,
            // to show before the checks.
            desktest::settle_virtual(500);
            // The whole list is compared, so one extra line fails the test as surely as a wrong
            // one.
            EXPECT_EQ(log_since(mark), std::vector<std::string>{r.line});
            EXPECT_FALSE(app.get_window("settings").has_value());
        });
    }
}

TEST(TrayMenuEvent, OnlyItemsOfTheMenuCanBeClicked) {
    with_app([](webview::App& app) {
        desktest::on_loop(app, [&] { ASSERT_TRUE(shell::build_pond_tray(app)); });
        EXPECT_FALSE(app.tray_click("pond-tray", "rename"));
        // "quit" is an item of the existing tray, so this refusal can only come from the unknown
        // tray id.
        EXPECT_FALSE(app.tray_click("other-tray", "quit"));
    });
}

// Quit asks the loop to exit with code 0; the loop logs the request and ends with that code.
TEST(TrayMenuEvent, QuitEndsTheLoopWithExitCodeZero) {
    AppHarness h(win::sim::Scenario::win11());
    std::vector<std::optional<int>> requested;
    auto mark = log_mark();
    // The loop is run directly here because the test needs its exit code. The build and the click
    // below take place inside the loop's own callback, so they need no on_loop.
    int code = h.app->run([&](webview::App& app, webview::RunEvent const& ev) {
        // The program's own handler gets each event first, as the test replaces only the callback
        // around it.
        root::on_run_event(app, ev);
        if (ev.kind == webview::RunEventKind::ExitRequested) requested.push_back(ev.code);
        // The tray is built and clicked once, at Ready; later events are only passed on and
        // recorded.
        if (ev.kind != webview::RunEventKind::Ready) return;
        ASSERT_TRUE(shell::build_pond_tray(app));
        ASSERT_TRUE(app.tray_click("pond-tray", "quit"));
    });
    EXPECT_EQ(code, 0);
    // Exactly one request with code 0 may arrive; a repeated one would make the list longer.
    EXPECT_EQ(requested, std::vector<std::optional<int>>{0});
    auto lines = log_since(mark);
    // Guards the two indexes below. More lines may follow as the loop ends, so only the first two
    // are fixed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tray: 点击「退出」");
    EXPECT_EQ(lines[1], "ExitRequested code=Some(0)");
}

// When the exit request cannot reach the loop, the handler ends the process itself with code 0.
TEST(TrayMenuEventDeathTest, QuitEndsTheProcessWhenTheLoopCannotBeReached) {
    // In this style GoogleTest starts the test program anew for the child process, which suits a
    // test whose harness may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 0 can only come from the handler: if it returned, the statement would go on to its last
    // line and exit with 3.
    EXPECT_EXIT(
        {
            AppHarness h(win::sim::Scenario::win11());
            webview::set_exit_undeliverable(*h.app, true);
            shell::on_tray_menu_event(*h.app, "quit");
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
