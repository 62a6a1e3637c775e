// Page calls into the framework's facilities: the capability check by window label and origin,
// the operations answered at once, and the address and label rules of new web-view windows.

#include "platform/webview/facilities.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/webview/engine.h"
#include "src/app/app_context.h"

namespace {

using webview::Json;

struct Answer {
    bool ok = false;
    Json value;
};

class FacilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = webview::Builder().engine(std::make_unique<webview::HeadlessEngine>()).build(app::build_app_context());
        ASSERT_TRUE(built) << built.error().message;
        m_app = std::move(*built);
    }

    // Calls (area, op) with `args` as the page of `label` would; the answer when one came at once.
    std::optional<Answer> call(std::string const& label, bool local, std::string const& area, std::string const& op,
                               Json args = Json::object()) {
        std::optional<Answer> answer;
        webview::Responder responder([&](bool ok, Json value) { answer = Answer{ok, std::move(value)}; });
        Json message = {{"kind", "fw"}, {"id", 1}, {"area", area}, {"op", op}, {"args", std::move(args)}};
        webview::handle_facility_call(*m_app, label, local, message, responder);
        return answer;
    }

    std::unique_ptr<webview::App> m_app;
};

// handle_facility_call on a built app whose loop has not started: every row is answered before
// the call returns, by the capability check, the argument rules or the app's own record.
TEST_F(FacilitiesTest, ChecksCapabilityAndAnswersAppQueries) {
    auto const& ctx = m_app->context();
    struct Row {
        char const* label;
        bool local;
        char const* area;
        char const* op;
        Json args;
        bool ok;
        Json value;  // the resolved value, or the rejection text
    } const rows[] = {
        {"main", true, "app", "name", {}, true, ctx.name},
        {"settings", true, "app", "version", {}, true, "0.2.26"},
        {"owmkey", true, "app", "identifier", {}, true, ctx.identifier},
        {"naming", true, "app", "framework_version", {}, true, webview::framework_version},
        // Another origin is granted nothing, nor is a window outside the four.
        {"main", false, "app", "version", {}, false, "not allowed: app.version"},
        {"popup", true, "app", "version", {}, false, "not allowed: app.version"},
        // The settings page may close its window but not move, resize, hide or focus it.
        {"settings", true, "window", "set_position", {}, false, "not allowed: window.set_position"},
        {"settings", true, "window", "set_size", {}, false, "not allowed: window.set_size"},
        {"settings", true, "window", "hide", {}, false, "not allowed: window.hide"},
        {"settings", true, "window", "set_focus", {}, false, "not allowed: window.set_focus"},
        {"main", true, "desktop-background", "attach", {}, false, "not allowed: desktop-background.attach"},
        {"main", true, "", "", {}, false, "not allowed: ."},
        // Granted, but not carried out by this framework.
        {"main", true, "window", "theme", {}, false, "unsupported: window.theme"},
        {"main", true, "menu", "new", {}, false, "unsupported: menu.new"},
        {"main", true, "webview", "get_all_webviews", {}, false, "unsupported: webview.get_all_webviews"},
        // The opener's address scope.
        {"settings", true, "opener", "open_url", {{"url", "file:///etc/passwd"}}, false, "not allowed: opener.open_url"},
        {"settings", true, "opener", "open_url", {{"url", "ftp://example.com/"}}, false, "not allowed: opener.open_url"},
        {"settings", true, "opener", "open_url", {{"url", 7}}, false,
         "invalid args `url` for opener.open_url: expected a string"},
        {"main", true, "opener", "reveal_item_in_dir", {}, false,
         "invalid args `path` for opener.reveal_item_in_dir: expected a path"},
        // New windows show the app's pages only, under a well-formed label.
        {"main", true, "webview", "create_webview_window", {{"label", "naming"}, {"url", "https://example.com/"}},
         false, "not allowed: a web-view window shows pages of the app only"},
        {"main", true, "webview", "create_webview_window", {{"label", "naming"}, {"url", "//example.com/naming.html"}},
         false, "not allowed: a web-view window shows pages of the app only"},
        {"main", true, "webview", "create_webview_window", {{"label", "na ming"}, {"url", "naming.html"}}, false,
         "invalid window label `na ming`"},
        {"main", true, "webview", "create_webview_window", {{"url", "naming.html"}}, false, "invalid window label ``"},
        {"main", true, "webview", "create_webview_window", {{"label", "naming"}, {"width", "wide"}}, false,
         "invalid args `width` for webview.create_webview_window: expected a size from 1 to 16384"},
        {"main", true, "webview", "create_webview_window", {{"label", "naming"}, {"height", 0}}, false,
         "invalid args `height` for webview.create_webview_window: expected a size from 1 to 16384"},
        {"main", true, "webview", "create_webview_window", {{"label", "naming"}, {"center", "yes"}}, false,
         "invalid args `center` for webview.create_webview_window: expected true or false"},
        {"naming", true, "window", "close", {{"label", 5}}, false, "invalid args `label` for window.close: expected a string"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.label) + " " + r.area + "." + r.op + " " + r.args.dump());
        auto answer = call(r.label, r.local, r.area, r.op, r.args.is_null() ? Json::object() : r.args);
        ASSERT_TRUE(answer) << "no answer before the call returned";
        EXPECT_EQ(answer->ok, r.ok);
        EXPECT_EQ(answer->value, r.value);
    }
}

// local_page_url: which addresses a page may give a new window, and what is loaded for them.
TEST(LocalPageUrl, KeepsTheAppsPagesOnly) {
    std::string const origin = "http://finwhirl.localhost";
    struct Row {
        char const* url;
        std::optional<std::string> page;
    } const rows[] = {
        {"naming.html?lang=zh&cur=%E9%94%A6", "naming.html?lang=zh&cur=%E9%94%A6"},
        {"/settings.html?view=about", "/settings.html?view=about"},
        {"", ""},
        {"http://finwhirl.localhost/owmkey.html?lang=en", "/owmkey.html?lang=en"},
        {"http://finwhirl.localhost", "/"},
        {"http://finwhirl.localhost?x=1", "/?x=1"},
        {"http://finwhirl.localhost.example.com/", std::nullopt},
        {"http://finwhirl.localhost:8080/", std::nullopt},
        {"https://finwhirl.localhost/", std::nullopt},
        {"HTTP://example.com/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt},
        {"//example.com/naming.html", std::nullopt},
        {"\\\\example.com/naming.html", std::nullopt},
        {"/\\example.com/naming.html", std::nullopt},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(webview::local_page_url(r.url, origin), r.page);
    }
}

TEST(ValidWindowLabel, AcceptsTheFrameworksLabelCharacters) {
    struct Row {
        std::string label;
        bool ok;
    } const rows[] = {
        {"main", true},         {"owmkey", true},       {"a/b:c_d-e9", true}, {std::string(64, 'x'), true},
        {"", false},            {"with space", false},  {"ünï", false},       {std::string(65, 'x'), false},
        {"naming\n", false},    {"main.html", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(webview::valid_window_label(r.label), r.ok);
    }
}

}  // namespace
