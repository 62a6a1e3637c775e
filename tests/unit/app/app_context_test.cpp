/*
 * Checks the values built into the application context, the parser for its version, and the icon
 * it draws. Most context tests read one shared constant object from context(), so they can run in
 * any order. The serving test builds its own context around a small store, and the parser test
 * runs a table of texts against expected results. The icon test compares the context's pixels with
 * a fresh drawing and then samples them through pixel().
 */
#include "src/app/app_context.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/app_icon.h"
#include "src/common/app_windows.h"

namespace {

// The context is built on the first call and kept for the later ones. It is const, so no test can
// change what another one sees.
app::AppContext const& context() {
    static app::AppContext const ctx = app::build_app_context();
    return ctx;
}

TEST(AppContext, NamesVersionAndIdentifier) {
    auto const& ctx = context();
    EXPECT_EQ(ctx.name, "澜影相逢");
    EXPECT_EQ(ctx.name.size(), 12u);  // four characters of three UTF-8 bytes each
    EXPECT_EQ(ctx.version, "0.2.26");
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ctx.semver, (webview::SemVer{0, 2, 26, "", ""}));
    EXPECT_EQ(ctx.package_name, "ripple-garden");
    EXPECT_EQ(ctx.package_version, "0.2.26");

    // Reverse-domain form: at least two dot-separated words of letters, digits and "-".
    std::vector<std::string> words;
    std::stringstream parts(ctx.identifier);
    // getline yields no last empty word after a closing dot: "a.b." gives just "a" and "b". The
    // ends_with check below catches that case, while "a..b" does give an empty word and fails in
    // the loop.
    for (std::string word; std::getline(parts, word, '.');) words.push_back(word);
    EXPECT_GE(words.size(), 2u) << ctx.identifier;
    EXPECT_FALSE(ctx.identifier.ends_with('.'));
    for (std::string const& word : words) {
        EXPECT_FALSE(word.empty()) << ctx.identifier;
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        for (char c : word) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << ctx.identifier;
    }
}

TEST(AppContext, BuildAndPackagingInformation) {
    auto const& ctx = context();
    EXPECT_EQ(ctx.dev_url, "http://localhost:1420");
    EXPECT_EQ(ctx.frontend_dist, "../dist");
    EXPECT_EQ(ctx.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
    EXPECT_FALSE(ctx.tray_icon.has_value());
    EXPECT_FALSE(ctx.csp.has_value());
    EXPECT_TRUE(ctx.global_page_object);
    EXPECT_FALSE(ctx.freeze_prototype);
}

TEST(AppContext, OneHiddenFramelessMainWindow) {
    auto const& ctx = context();
    // This must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(ctx.windows.size(), 1u);
    webview::WindowConfig const& main = ctx.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Finwhirl");
    EXPECT_EQ(main.width, 1280.0);
    EXPECT_EQ(main.height, 720.0);
    EXPECT_FALSE(main.visible);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.skip_taskbar);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.maximizable);
    EXPECT_FALSE(main.center);
    EXPECT_TRUE(main.focused);
    EXPECT_EQ(main.browser_args, common::WEBVIEW_BROWSER_ARGS);
}

// The window test compares its arguments with the constant only, so the text of the constant
// itself is pinned here.
TEST(BrowserArgs, FiveSwitchesInOneLine) {
    std::string const args(common::WEBVIEW_BROWSER_ARGS);
    EXPECT_EQ(args.size(), 245u);
    EXPECT_FALSE(args.starts_with(' '));
    EXPECT_FALSE(args.ends_with(' '));
    // A doubled space would come out of the split below as an empty switch.
    EXPECT_EQ(args.find("  "), std::string::npos);
    std::vector<std::string> switches;
    std::stringstream in(args);
    for (std::string s; std::getline(in, s, ' ');) switches.push_back(s);
    // The split is at spaces only, so the comma-separated feature list stays one switch.
    EXPECT_EQ(switches, (std::vector<std::string>{
                            "--autoplay-policy=no-user-gesture-required",
                            "--disable-backgrounding-occluded-windows",
                            "--disable-renderer-backgrounding",
                            "--disable-background-timer-throttling",
                            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion",
                        }));
}

TEST(AppContext, CarriesTheTwelvePermissionDescriptions) {
    auto const& ctx = context();
    ASSERT_EQ(ctx.permissions.size(), 12u);
    std::set<std::string> ids;
    for (auto const& p : ctx.permissions) {
        EXPECT_FALSE(p.description.empty()) << p.identifier;
        ids.insert(p.identifier);
    }
    // Twelve entries with twelve distinct identifiers, and the twelve names below all present,
    // leave no room for an unexpected one.
    EXPECT_EQ(ids.size(), 12u) << "identifiers are unique";
    for (char const* id : {"core:default", "core:app:default", "core:event:default", "core:image:default",
                           "core:menu:default", "core:path:default", "core:resources:default", "core:tray:default",
                           "core:webview:default", "core:window:default", "opener:default",
                           "desktop-background:default"})
        EXPECT_EQ(ids.count(id), 1u) << id;
}

TEST(AppContext, ServesFromTheStoreItIsGiven) {
    // The store knows only "/index.html", but the request below asks for "/". A 200 with this body
    // therefore shows that the root path is served from the index page.
    auto const store = [](std::string_view key) -> std::optional<std::string> {
        if (key == "/index.html") return std::string("<!doctype html><p>given");
        return std::nullopt;
    };
    auto const ctx = app::app_context_entry(store);
    ASSERT_TRUE(ctx.serve);
    auto const response = ctx.serve({"GET", "http://finwhirl.localhost/", "/"});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mime, "text/html");
    EXPECT_EQ(response.body, "<!doctype html><p>given");
}

// parse_semver: three decimal numbers without leading zeros, then optional "-pre" and "+build".
TEST(ParseSemver, ReadsSemanticVersions) {
    // The rows sit on both sides of each rule. 18446744073709551615 is the largest 64-bit unsigned
    // value and one more must fail rather than wrap. In the pre-release part "01" is a number with
    // a leading zero and fails, while "0a" is not a number and passes. Only the first hyphen
    // separates, so "alpha-1" stays whole.
    struct Row {
        std::string text;
        std::optional<webview::SemVer> want;
    } const rows[] = {
        {"0.2.26", webview::SemVer{0, 2, 26, "", ""}},
        {"1.0.0-rc.1+build.5", webview::SemVer{1, 0, 0, "rc.1", "build.5"}},
        {"1.2.3-alpha-1", webview::SemVer{1, 2, 3, "alpha-1", ""}},
        {"1.2.3+exp.sha.5114f85", webview::SemVer{1, 2, 3, "", "exp.sha.5114f85"}},
        {"1.2.3-0a", webview::SemVer{1, 2, 3, "0a", ""}},
        {"1.2.3+007", webview::SemVer{1, 2, 3, "", "007"}},  // build parts may start with zero
        {"18446744073709551615.0.0", webview::SemVer{18446744073709551615ull, 0, 0, "", ""}},
        {"18446744073709551616.0.0", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.02.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.3-01", std::nullopt},
        {"1.2.3-a..b", std::nullopt},
        {"1.2.3-a_b", std::nullopt},
        {"a.b.c", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(app::parse_semver(row.text), row.want);
    }
}

// Points at the four bytes, red, green, blue and alpha, of one pixel; rows are stored one after
// another. With a side of 32, pixel (0, 16) starts at byte (16 * 32 + 0) * 4 = 2048. Nothing
// checks x and y, so callers keep them below the side.
std::uint8_t const* pixel(std::vector<std::uint8_t> const& icon, int x, int y) {
    return &icon[(static_cast<std::size_t>(y) * app::APP_ICON_SIZE + x) * 4];
}

TEST(AppIcon, RoundedTealSquareWithARedAndWhiteKoi) {
    auto const& ctx = context();
    auto const& icon = ctx.default_icon_rgba;
    // 32 * 32 pixels of 4 bytes make 4096. The test stops here on another size, because the pixel
    // reads below would run outside the buffer.
    ASSERT_EQ(icon.size(), 4096u);
    EXPECT_EQ(ctx.default_icon_width, 32u);
    EXPECT_EQ(ctx.default_icon_height, 32u);
    EXPECT_EQ(icon, app::draw_app_icon()) << "the same pixels every time";

    // The rounding leaves the four corner pixels fully transparent.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(icon, x, y)[3], 0) << x << "," << y;
    // Inside the rounded square every pixel is opaque; the middle of each edge shows the water.
    for (auto [x, y] : {std::pair{16, 0}, {0, 16}, {31, 16}, {16, 31}, {7, 7}, {16, 16}}) {
        std::uint8_t const* p = pixel(icon, x, y);
        EXPECT_EQ(p[3], 255) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{16, 0}, {0, 16}, {31, 16}}) {
        std::uint8_t const* p = pixel(icon, x, y);
        // Green and blue must each exceed red by more than 40. The sum is computed as int, so a
        // red of 230 gives 270 and does not wrap round as a byte would.
        EXPECT_TRUE(p[1] > p[0] + 40 && p[2] > p[0] + 40) << "teal at " << x << "," << y;
    }
    // Counting over the whole icon, instead of sampling fixed points, lets the fish move a little
    // without failing the test. The two conditions exclude each other, since red needs green below
    // 90 and white needs it above 235.
    int red = 0, white = 0;
    for (std::uint8_t i = 0; i < 32; ++i) {
        for (std::uint8_t j = 0; j < 32; ++j) {
            std::uint8_t const* p = pixel(icon, i, j);
            if (p[3] == 255 && p[0] > 200 && p[1] < 90 && p[2] < 90) ++red;
            if (p[3] == 255 && p[0] > 235 && p[1] > 235 && p[2] > 235) ++white;
        }
    }
    EXPECT_GE(red, 20);
    EXPECT_GE(white, 20);
}

}  // namespace
