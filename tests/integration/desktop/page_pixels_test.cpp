// The pond window's page in Chromium on the default simulated desktop, put behind the icons by the
// attach thread: the on-screen proof rests on what the page really draws, and the screen shows
// the page's own colours where it put them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/webview/app.h"
#include "platform/webview/posix/chromium_engine.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop.h"
#include "src/desktop/wallpaper_attach.h"
#include "support/app_harness.h"

namespace {

// Runs the web-view app inside the test process, on a simulated Windows desktop, with a page given
// as a string. attach_with_page() builds the app, calls the attach thread's function once the app
// is ready, samples three screen pixels and hands them back with the log lines written meanwhile.
// One test passes a page that draws, the other an empty one, so both outcomes of the self-check
// are covered.
bool chromium_installed() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Halves of two colours and a square in the middle; the page is 1936 x 1096 from (-8, -8).
constexpr char drawing_page[] = R"(<!doctype html><html><body style="margin:0;display:flex;height:100vh">
  <div style="flex:1;background:#0a785a"></div><div style="flex:1;background:#f0a014"></div>
  <div style="position:fixed;left:calc(50% - 200px);top:calc(50% - 200px);width:400px;height:400px;background:#c03060"></div>
</body></html>)";
constexpr char blank_page[] = "<!doctype html><html><body></body></html>";

struct Run {
    std::vector<std::string> lines;
    std::vector<win::COLORREF> pixels;  // at `points`, once the attach thread is done
};

// Screen x is page x minus 8, so the halves meet at 968 - 8 = 960. The first two points fall left
// and right of that, above the square, which starts at screen y 548 - 200 - 8 = 340. The third is
// the square's centre.
win::POINT const points[] = {{480, 200}, {1440, 200}, {960, 540}};

Run attach_with_page(std::string const& html) {
    win::sim::install(win::sim::Scenario::win11());
    webview::Context ctx = desktest::context_with({desktest::pond_window_config()});
    ctx.serve = [html](webview::AssetRequest const& request) {
        webview::AssetResponse res;
        if (request.path != "/index.html") {
            res.status = 404;
            return res;
        }
        res.mime = "text/html";
        res.body = html;
        return res;
    };
    webview::Builder builder;
    builder.engine(webview::make_chromium_engine());
    auto app = builder.build(std::move(ctx));
    EXPECT_TRUE(app) << (app ? "" : app.error().message);
    // A failed build returns an empty Run; the callers' counts and pixel comparisons then fail
    // too.
    Run r;
    if (!app) return r;
    auto mark = desktest::log_mark();
    (*app)->run([&r](webview::App& a, webview::RunEvent const& ev) {
        if (ev.kind != webview::RunEventKind::Ready) return;
        // The attach and the sampling get a thread of their own, because work done in this
        // callback would hold up the event loop. The exit request comes last, after the final
        // write to `r`.
        base::start_thread("test_body", 0, [&a, &r] {
            desktop::wallpaper_attach_thread(a.lease(), "main");
            // The null window gives the whole screen's DC, so GetPixel takes screen coordinates.
            win::HDC dc = win::GetDC(nullptr);
            for (auto p : points) r.pixels.push_back(win::GetPixel(dc, p.x, p.y));
            win::ReleaseDC(nullptr, dc);
            a.exit(0);
        });
    });
    // The app goes before the simulated desktop its windows stand on, and the log is read last so
    // that it includes the closing lines.
    app->reset();
    win::sim::reset();
    r.lines = desktest::log_since(mark);
    return r;
}

class PagePixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!chromium_installed()) GTEST_SKIP() << "chromium is not installed";
        home.set("POND_NO_WP_GUARD", "");
    }
    fwtest::TempHome& home = desktest::home();
};

TEST_F(PagePixels, DrawingPageIsProvedOnScreenInItsOwnColours) {
    auto r = attach_with_page(drawing_page);
    EXPECT_EQ(desktest::count_prefix(r.lines, "selfcheck: ✅ 结论=初挂即上屏"), 1u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(desktest::count_prefix(r.lines, "selfcheck: 最终 painted_on_screen=true"), 1u);
    // The comparison is exact, so a shifted page or a blended colour fails it.
    EXPECT_EQ(r.pixels, (std::vector<win::COLORREF>{win::RGB(0x0a, 0x78, 0x5a), win::RGB(0xf0, 0xa0, 0x14),
                                                    win::RGB(0xc0, 0x30, 0x60)}));
}

TEST_F(PagePixels, PageThatNeverDrawsFailsTheSelfCheck) {
    auto r = attach_with_page(blank_page);
    EXPECT_EQ(desktest::count_prefix(r.lines, "selfcheck: ⛔ 结论=全部策略均未让画面出现"), 1u)
        << ::testing::PrintToString(r.lines);
    EXPECT_EQ(desktest::count_prefix(r.lines, "selfcheck: 最终 painted_on_screen=false"), 1u);
    win::COLORREF const wallpaper = win::RGB(20, 60, 110);
    // Wallpaper at all three points means that not even a white page background reached the
    // screen.
    EXPECT_EQ(r.pixels, (std::vector<win::COLORREF>{wallpaper, wallpaper, wallpaper}));
}

}  // namespace
