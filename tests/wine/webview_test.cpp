// The web-view framework's Windows side on the real API: PNG decoding through WIC, the
// single-instance guard on its named pipe, and what a window without a page shows.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/webview/image.h"
#include "platform/webview/single_instance.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "wine/support/shell_process.h"

namespace {

// 2 x 2, RGBA, 8 bits: opaque red, green at alpha 128, blue at alpha 0, (10, 20, 30) at alpha 200.
std::uint8_t const two_by_two_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41,
    0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x08, 0x1B, 0x18, 0x40, 0x34, 0x97, 0x88, 0xDC, 0x09, 0x00, 0x37,
    0x49, 0x05, 0x81, 0x96, 0xAD, 0x25, 0x39, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(WindowsPng, DecodesToStraightAlphaRgba) {
    auto image = webview::decode_png(two_by_two_png);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    // Not premultiplied: the colour of a translucent pixel stays as stored.
    std::vector<std::uint8_t> const want = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 200};
    EXPECT_EQ(image->rgba, want);
}

TEST(WindowsPng, RefusesDamagedBytes) {
    std::vector<std::uint8_t> damaged(std::begin(two_by_two_png), std::end(two_by_two_png));
    damaged[45] ^= 0xFF;  // inside the compressed pixels
    std::vector<std::uint8_t> cut(std::begin(two_by_two_png), std::begin(two_by_two_png) + 30);
    for (auto const& bytes : {damaged, cut, std::vector<std::uint8_t>{}}) {
        auto image = webview::decode_png(bytes);
        ASSERT_FALSE(image) << bytes.size();
        EXPECT_EQ(image.error().message.rfind("PNG: ", 0), 0u) << image.error().message;
    }
}

TEST(WindowsSingleInstance, PipeIsNamedForTheUser) {
    auto path = webview::single_instance_socket_path("org.finwhirl/x y");
    ASSERT_TRUE(path) << path.error().message;
    std::wstring name = path->wstring();
    EXPECT_EQ(name.rfind(L"\\\\.\\pipe\\org.finwhirl_x_y.S-1-", 0), 0u);
}

TEST(WindowsSingleInstance, SecondClaimHandsOverToTheFirst) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<webview::HandOver> received;
    auto first = webview::claim_single_instance("org.finwhirl.wine-test", {{"first"}, "C:\\"}, [&](webview::HandOver h) {
        std::lock_guard lock(m);
        received = std::move(h);
        cv.notify_all();
    });
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->guard);
    EXPECT_FALSE(first->handed_over);

    webview::HandOver const mine{{"again", "--quiet", "名字 with blanks"}, "C:\\users\\someone"};
    auto second = webview::claim_single_instance("org.finwhirl.wine-test", mine, [](webview::HandOver) {});
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(second->handed_over);
    EXPECT_FALSE(second->guard);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.has_value(); }));
        EXPECT_EQ(received->args, mine.args);
        EXPECT_EQ(received->cwd, mine.cwd);
    }

    // Once the first lets go, the next claim is the first again.
    first->guard.reset();
    auto third = webview::claim_single_instance("org.finwhirl.wine-test", {}, [](webview::HandOver) {});
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_TRUE(third->guard);
}

// A window made through the interface (as the framework makes its own): its style as user32
// completes it, and its background on screen, the simulator's plain grey.
TEST(WindowsPlainWindow, PaintsTheSimulatorsPlainColour) {
    win::HWND hwnd = win::CreateWindowExW(win::WS_EX_TOOLWINDOW, u"Finwhirl_TestPlain", u"plain",
                                          win::WS_POPUP | win::WS_VISIBLE, 300, 300, 200, 200, nullptr,
                                          [](win::HWND, win::UINT, win::WPARAM, win::LPARAM) -> win::LRESULT { return 0; });
    ASSERT_NE(hwnd, nullptr);
    // user32 adds WS_CLIPSIBLINGS to a window that is not a child (the simulator does the same).
    EXPECT_EQ(win::GetWindowLongPtrW(hwnd, win::GWL_STYLE), win::WS_POPUP | win::WS_VISIBLE | win::WS_CLIPSIBLINGS);
    wine_test::pump_messages(300);
    win::HDC screen = win::GetDC(nullptr);
    win::COLORREF centre = win::GetPixel(screen, 400, 400);
    win::ReleaseDC(nullptr, screen);
    win::DestroyWindow(hwnd);
    EXPECT_EQ(centre, win::RGB(0x80, 0x80, 0x80));
}

}  // namespace
