// The real program with Chromium on an X display (Xvfb, 1920 x 1080): its windows are the app's
// own, without the browser's tab strip, address bar or prompts; the pond covers the screen once
// the self-check has seen it, and the settings window opened from the page shows its page with
// the window's title and frame. The two screenshots are kept in the test's working folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/webview/image.h"
#include "tests/integration/app/app_driver.h"
#include "tests/support/log_reader.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using apptest::Json;

bool installed(char const* program) { return ::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }

std::string run_output(std::string const& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// An Xvfb server on a free display number, ended with the test.
class VirtualScreen {
public:
    VirtualScreen() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[32] = {};
        ssize_t n = ::read(fds[0], buf, sizeof buf - 1);  // the server writes its number once it listens
        ::close(fds[0]);
        if (n <= 0) return;
        std::string const display = ":" + std::to_string(std::atoi(buf));
        // The number comes once the server listens; a client is let in a moment later on a busy
        // machine, so the screen counts as up only once one has been answered.
        for (int i = 0; i < 100; ++i) {
            if (::system(("DISPLAY=" + display + " xwininfo -root >/dev/null 2>&1").c_str()) == 0) {
                m_display = display;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~VirtualScreen() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::string const& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

webview::Image screenshot(std::string const& display, fs::path const& file) {
    run_output("DISPLAY=" + display + " import -window root " + file.string() + " 2>&1");
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = webview::decode_png(bytes);
    return image ? *image : webview::Image{};
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb pixel(webview::Image const& im, std::uint32_t x, std::uint32_t y) {
    std::size_t i = (static_cast<std::size_t>(y) * im.width + x) * 4;
    return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
}
// The browser's own bars are light grey or white; the pond is a dark water.
bool light(Rgb p) { return p.r > 170 && p.g > 170 && p.b > 170; }

// The rows of [y0, y1) that are mostly light across the screen, as a browser's bar is (a white
// koi near the top lights a part of a row, never most of it).
int light_rows(webview::Image const& im, std::uint32_t y0, std::uint32_t y1) {
    int rows = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint32_t lit = 0;
        for (std::uint32_t x = 0; x < im.width; ++x) lit += light(pixel(im, x, y));
        rows += lit * 2 > im.width;
    }
    return rows;
}

// The top-level windows titled `title`, as xwininfo lists them: id and geometry.
struct XWin {
    std::string id;
    int width = 0, height = 0, x = 0, y = 0;
};
std::vector<XWin> windows_titled(std::string const& display, std::string const& title) {
    std::istringstream lines(run_output("DISPLAY=" + display + " xwininfo -root -children 2>/dev/null"));
    std::vector<XWin> out;
    for (std::string line; std::getline(lines, line);) {
        auto q = line.find("\"" + title + "\"");
        if (q == std::string::npos) continue;
        XWin w;
        std::istringstream head(line);
        head >> w.id;
        auto geo = line.find(')', q);
        if (geo == std::string::npos || std::sscanf(line.c_str() + geo + 1, " %dx%d+%d+%d", &w.width, &w.height, &w.x, &w.y) != 4)
            continue;
        out.push_back(w);
    }
    return out;
}

std::string xprop(std::string const& display, std::string const& id) {
    return run_output("DISPLAY=" + display + " xprop -id " + id + " 2>/dev/null");
}

TEST(AppWindowsOnADisplay, PondAndSettingsAreAppWindows) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    if (!apptest::chromium_installed()) GTEST_SKIP() << "chromium is not installed";
    ASSERT_TRUE(fs::exists(apptest::playwright_dir())) << "tests/pages needs its node packages";
    ASSERT_TRUE(installed("import") && installed("xwininfo") && installed("xprop"))
        << "imagemagick and x11-utils are needed (scripts/setup.sh installs them)";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start or never answered a client";

    fwtest::TempHome home;
    home.set("DISPLAY", screen.display());
    apptest::RunningApp app(home);
    ASSERT_GT(app.pid(), 0);
    auto port = app.devtools_port();
    ASSERT_TRUE(port);

    auto log_file = apptest::wait_for_file(home.root(), "host_debug.log");
    ASSERT_TRUE(log_file);
    auto logged = [&](std::string const& needle) {
        for (auto const& e : fwtest::read_log(*log_file))
            if (e.text.find(needle) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(fwtest::wait_until(log_file->parent_path(), [&] { return logged("painted_on_screen=true"); }))
        << "the self-check never saw the pond";

    fs::path const shots = fs::current_path() / "screenshots";
    fs::create_directories(shots);
    // The page draws its pond for a moment after its first frame; the screenshot waits for it.
    base::sleep_ms(1500);
    webview::Image pond = screenshot(screen.display(), shots / "display_pond.png");
    ASSERT_EQ(pond.width, 1920u);
    ASSERT_EQ(pond.height, 1080u);
    // Across the top, where the browser puts its tab strip and address bar, is the pond.
    EXPECT_EQ(light_rows(pond, 0, 1080), 0) << "light bars on " << (shots / "display_pond.png");

    // The pond window: one, titled as configured, without a frame or a taskbar entry.
    auto mains = windows_titled(screen.display(), "Finwhirl");
    ASSERT_EQ(mains.size(), 1u) << "only the pond window is up";
    std::string const main_props = xprop(screen.display(), mains[0].id);
    EXPECT_NE(main_props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << main_props;
    EXPECT_NE(main_props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << main_props;
    EXPECT_LE(mains[0].x, 0);
    EXPECT_LE(mains[0].y, 0);
    EXPECT_GE(mains[0].x + mains[0].width, 1920);
    EXPECT_GE(mains[0].y + mains[0].height, 1080);

    Json out = app.drive(*port, R"JS(
      const main = await pageAt('/index.html');
      await main.evaluate(() => window.__FINWHIRL__.invoke('open_settings', { view: 'settings' }));
      const settings = await pageAt('/settings.html?view=settings');
      await settings.waitForLoadState('load');
      return { label: await settings.evaluate(() => window.__FINWHIRL__.window.getCurrent().label) };
    )JS");
    EXPECT_EQ(out.value("label", std::string()), "settings") << out.dump();
    ASSERT_TRUE(fwtest::wait_until(log_file->parent_path(), [&] { return logged("settings: 创建成功"); }));
    base::sleep_ms(1500);
    webview::Image with_settings = screenshot(screen.display(), shots / "display_settings.png");
    ASSERT_EQ(with_settings.width, 1920u);

    auto titled = windows_titled(screen.display(), "Finwhirl");
    ASSERT_EQ(titled.size(), 2u);
    XWin settings = titled[0].width == mains[0].width ? titled[1] : titled[0];
    // The browser's window is the simulated window's client area: 680 x 720, inside a frame of
    // the outer size the program logged, centred on the screen.
    EXPECT_EQ(settings.width, 680);
    EXPECT_EQ(settings.height, 720);
    int outer_w = 0, outer_h = 0;
    for (auto const& e : fwtest::read_log(*log_file)) {
        auto at = e.text.find("outer=Some((");
        if (e.text.find("settings: 创建成功") != std::string::npos && at != std::string::npos)
            std::sscanf(e.text.c_str() + at, "outer=Some((%d, %d))", &outer_w, &outer_h);
    }
    ASSERT_GT(outer_w, 680) << "the settings window has a frame";
    int const side = (outer_w - 680) / 2;
    EXPECT_EQ(settings.x, (1920 - outer_w) / 2 + side);
    EXPECT_EQ(settings.y, (1080 - outer_h) / 2 + (outer_h - 720 - side));
    std::string const settings_props = xprop(screen.display(), settings.id);
    EXPECT_NE(settings_props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x1"), std::string::npos)
        << settings_props;
    EXPECT_EQ(settings_props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
    // Inside its rectangle the settings page shows, not the pond; outside it the pond stays.
    auto changed = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
        std::size_t diff = 0, all = 0;
        for (std::uint32_t y = y0; y < y1; y += 2)
            for (std::uint32_t x = x0; x < x1; x += 2, ++all) {
                Rgb a = pixel(pond, x, y), b = pixel(with_settings, x, y);
                diff += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
            }
        return static_cast<double>(diff) / static_cast<double>(all);
    };
    auto const sx = static_cast<std::uint32_t>(settings.x), sy = static_cast<std::uint32_t>(settings.y);
    EXPECT_GT(changed(sx, sx + 680, sy, sy + 720), 0.5) << "the settings page is not on the screen";
    EXPECT_EQ(light_rows(with_settings, 0, sy), 0) << "light bars above the settings window";

    // Closed in the browser, as its frame's close button does, the window asks for its close and
    // then goes, as a close on the desktop does.
    Json closed = app.drive(*port, R"JS(
      const settings = await pageAt('/settings.html?view=settings');
      await settings.close();
      return true;
    )JS");
    EXPECT_EQ(closed, true);
    ASSERT_TRUE(fwtest::wait_until(log_file->parent_path(), [&] { return logged("win: DESTROYED label=settings"); }));
    EXPECT_EQ(fwtest::count_entries(fwtest::read_log(*log_file), "win: close-requested label=settings"), 1u);
    // The browser takes its window off the screen a moment after the page has gone.
    std::size_t left = 0;
    for (int i = 0; i < 100; ++i) {
        left = windows_titled(screen.display(), "Finwhirl").size();
        if (left == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(left, 1u) << "the pond window stays, the settings window goes";

    EXPECT_EQ(app.stop(), 0);
}

}  // namespace
