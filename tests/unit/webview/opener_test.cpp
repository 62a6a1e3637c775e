#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/webview/app.h"
#include "platform/webview/engine.h"
#include "platform/webview/opener.h"
#include "tests/support/temp_home.h"

namespace {
namespace fs = std::filesystem;

bool recorded(std::string const& entry) {
    auto all = webview::opener_recorded();
    return std::find(all.begin(), all.end(), entry) != all.end();
}

// Without FINWHIRL_OPENER_EXEC=1 nothing is started: addresses within the scope are recorded and
// succeed; others are refused by the application before they reach the opener.
TEST(Opener, OpenUrlWithinTheScope) {
    fwtest::TempHome home;
    webview::Context ctx;
    ctx.identifier = "org.finwhirl.opener-test";
    ctx.capability.opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
    webview::Builder b;
    b.plugin_opener().engine(std::make_unique<webview::HeadlessEngine>());
    auto app = b.build(ctx);
    ASSERT_TRUE(app);
    struct Row {
        char const* url;
        bool ok;
    } const rows[] = {
        {"https://example.org/key", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.url);
        auto st = (*app)->open_url(r.url);
        EXPECT_EQ(st.has_value(), r.ok);
        EXPECT_EQ(recorded(std::string("open ") + r.url), r.ok);
    }
}

TEST(Opener, RevealNeedsAnExistingPath) {
    fwtest::TempHome home;
    fs::path file = home.root() / "host_debug.log";
    auto missing = webview::opener_reveal(file.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "path not found: " + file.string());
    std::ofstream(file) << "x";
    EXPECT_TRUE(webview::opener_reveal(file.string()));
    EXPECT_TRUE(recorded("reveal " + file.string()));
}

// An address that looks like an option never reaches the handler's command line.
TEST(Opener, RefusesOptionLikeAddresses) {
    EXPECT_FALSE(webview::opener_open_url("--help"));
    EXPECT_FALSE(webview::opener_open_url(""));
}

}  // namespace
