// The framework's icon decoding (an icon file of PNG images) and its menus, on small files made
// here.

#include <gtest/gtest.h>

#include <png.h>

#include "platform/webview/image.h"
#include "platform/webview/menu.h"
#include "platform/webview/tray.h"
#include "src/shell/tray.h"
#include "support/app_harness.h"

namespace {

// A square PNG whose every pixel is (size, 10, 20, 255), so the chosen image shows in its pixels.
std::vector<std::uint8_t> png_of(std::uint32_t size) {
    // Each pixel takes four bytes, so a 16-pixel square needs 16 * 16 * 4 = 1024. The size_t
    // operand makes the whole product size_t arithmetic.
    std::vector<std::uint8_t> rgba(std::size_t{size} * size * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // The red byte keeps only the low eight bits: 16, 32 and 48 stay as they are, while 256
        // becomes 0. The four sizes therefore still have four different reds, and the tests cast
        // the expected size the same way.
        rgba[i] = static_cast<std::uint8_t>(size);
        rgba[i + 1] = 10;
        rgba[i + 2] = 20;
        rgba[i + 3] = 255;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = size;
    png.height = size;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    // With a null buffer libpng only reports the room it needs in `bytes`; the second call does
    // the writing. The row stride of 0 means tightly packed rows.
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &bytes, 0, rgba.data(), 0, nullptr));
    std::vector<std::uint8_t> out(bytes);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &bytes, 0, rgba.data(), 0, nullptr));
    // The second call sets `bytes` to the length really written, so the buffer is cut to it and no
    // padding enters the icon file's lengths and offsets.
    out.resize(bytes);
    return out;
}

// Icon files store numbers with the low byte first, whatever the byte order of the machine running
// the test.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    // Low byte first again: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// An icon file of the given images, in that order.
std::vector<std::uint8_t> ico_of(std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> const& images) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so with four
    // images the first offset is 6 + 64 = 70.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (auto const& [size, data] : images) {
        // Width and height have one byte each in an entry, so 256 does not fit and is written as
        // 0, which the format reads as 256.
        out.push_back(size >= 256 ? 0 : static_cast<std::uint8_t>(size));
        out.push_back(size >= 256 ? 0 : static_cast<std::uint8_t>(size));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, offset);
        // The offsets hold only because the loop below appends the data in the same order as the
        // entries.
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (auto const& [size, data] : images) out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(DecodeIco, TakesThePreferredSizeElseTheLargest) {
    // The largest image stands third, so a decoder that simply took the first or the last image
    // would fail the fallback rows.
    auto const file = ico_of({{32, png_of(32)}, {16, png_of(16)}, {256, png_of(256)}, {48, png_of(48)}});
    // Sizes present in the file must be matched exactly; 24 is absent and 0 matches nothing, so
    // both fall back to 256.
    struct Row {
        std::uint32_t preferred;
        std::uint32_t size;
    } const rows[] = {{32, 32}, {16, 16}, {48, 48}, {256, 256}, {24, 256}, {0, 256}};
    for (auto const& r : rows) {
        auto image = webview::decode_ico(file, r.preferred);
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->width, r.size) << r.preferred;
        EXPECT_EQ(image->height, r.size) << r.preferred;
        ASSERT_EQ(image->rgba.size(), std::size_t{r.size} * r.size * 4);
        EXPECT_EQ(image->rgba[0], static_cast<std::uint8_t>(r.size)) << r.preferred;
        EXPECT_EQ(image->rgba[3], 255);
    }
}

TEST(DecodeIco, RefusesBrokenFiles) {
    auto const good = ico_of({{16, png_of(16)}});
    auto cut_directory = good;
    // Twelve bytes keep the whole header, which still announces one image, but only 6 of the 16
    // bytes of its entry.
    cut_directory.resize(12);
    auto cut_image = good;
    // The entry still gives the full data length, so the image now ends 10 bytes beyond the end of
    // the file.
    cut_image.resize(good.size() - 10);
    auto bitmap = ico_of({{16, std::vector<std::uint8_t>(40 + 16 * 16 * 4, 0)}});
    auto damaged_png = good;
    // The only image starts at 6 + 16 = 22. Its first 20 bytes are the signature, the chunk's
    // length and type, and the width, so the flipped byte belongs to the height. The signature
    // stays intact, and the error must come from the PNG decoding itself.
    damaged_png[22 + 20] ^= 0xFF;  // inside the PNG's header chunk
    struct Row {
        char const* name;
        std::vector<std::uint8_t> bytes;
        char const* error_start;
    } const rows[] = {
        {"empty", {}, "icon: not an icon file"},
        {"a cursor file", [&] { auto b = good; b[2] = 2; return b; }(), "icon: not an icon file"},
        {"no images", ico_of({}), "icon: the file holds no image"},
        {"directory cut short", cut_directory, "icon: the directory is cut short"},
        {"image cut short", cut_image, "icon: image 0 lies outside the file"},
        {"bitmap image", bitmap, "icon: image 0 is not stored as PNG"},
        {"damaged PNG", damaged_png, "PNG: "},
    };
    for (auto const& r : rows) {
        auto image = webview::decode_ico(r.bytes, 16);
        ASSERT_FALSE(image) << r.name;
        // Finding the text at position 0 means the message starts with it; the damaged PNG's row
        // leaves the rest of the message open.
        EXPECT_EQ(image.error().message.rfind(r.error_start, 0), 0u) << r.name << ": " << image.error().message;
    }
}

// The carried icon file holds the program's six images; the tray takes its 32-pixel one.
TEST(CarriedTrayIcon, HoldsSixPngImages) {
    auto file = shell::carried_tray_icon();
    ASSERT_GE(file.size(), 6u);
    // The image count is the 16-bit number at bytes 4 and 5, low byte first; the length check
    // above keeps both indexes in range.
    EXPECT_EQ(file[4] | (file[5] << 8), 6);
    for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 256u}) {
        auto image = webview::decode_ico(file, size);
        ASSERT_TRUE(image) << size << ": " << image.error().message;
        // A missing size would be answered with the largest image, so success alone proves nothing
        // and the width has to match too.
        EXPECT_EQ(image->width, size);
    }
}

TEST(TrayFramework, MenusAndIconsAreChecked) {
    desktest::AppHarness h(win::sim::Scenario::win11());
    h.run([](webview::App& app) {
        auto a = webview::make_menu_item(app, "a", "A", true, std::nullopt);
        auto off = webview::make_menu_item(app, "off", "Off", false, std::nullopt);
        ASSERT_TRUE(a && off);
        EXPECT_FALSE(webview::make_menu_item(app, "", "Nameless", true, std::nullopt));
        auto twice = webview::make_context_menu(app, {*a, *a});
        ASSERT_FALSE(twice);
        EXPECT_EQ(twice.error().message, "menu item id `a` is used twice");

        // A 2 by 2 image needs 16 bytes, so 15 is one too few. The 0 by 0 image is refused
        // although its empty buffer has the matching length.
        EXPECT_FALSE(webview::icon_from_rgba(app, webview::Image{2, 2, std::vector<std::uint8_t>(15)}));
        EXPECT_FALSE(webview::icon_from_rgba(app, webview::Image{0, 0, {}}));
        EXPECT_TRUE(webview::icon_from_rgba(app, webview::Image{2, 2, std::vector<std::uint8_t>(16)}));

        // Clicks reach the handler on the loop, for enabled items of the menu only.
        std::atomic<int> clicks{0};
        std::atomic<bool> on_loop{false};
        auto tray = webview::TrayIconBuilder("t")
                        .menu(*webview::make_context_menu(app, {*a, *off}))
                        .on_menu_event([&](webview::App& in, std::string const& id) {
                            // Stored before the count goes up, so once the waiting thread sees the
                            // click, this value is already set.
                            on_loop = in.on_main_thread();
                            if (id == "a") ++clicks;
                        })
                        .build(app);
        ASSERT_TRUE(tray);
        EXPECT_FALSE(tray->menu_on_left_click());
        EXPECT_FALSE(tray->icon().has_value());
        EXPECT_TRUE(app.tray_click("t", "a"));
        EXPECT_FALSE(app.tray_click("t", "off"));
        // An accepted click does not mean the handler has run yet, so the test waits for its
        // effect.
        EXPECT_TRUE(desktest::wait_virtual([&] { return clicks == 1; }, 10, 1000));
        EXPECT_TRUE(on_loop);
        // A new menu replaces the old one whole.
        ASSERT_TRUE(tray->set_menu(*webview::make_context_menu(app, {*off})));
        // The same id was accepted before the replacement, so the refusal shows that the old items
        // are gone.
        EXPECT_FALSE(app.tray_click("t", "a"));
        EXPECT_EQ(tray->menu()->items.size(), 1u);
    });
}

// A long-lived thread's lease: the application waits for it on destruction, and the thread
// sees the end through it.
TEST(AppLease, DestructionWaitsUntilEveryLeaseIsReleased) {
    desktest::AppHarness h(win::sim::Scenario::win11());
    std::atomic<bool> thread_done{false};
    std::atomic<int> passes_after_end{0};
    h.run([&](webview::App& app) {
        // The lease is taken here, before the thread starts, and lives in the thread's closure. It
        // is released only when the closure is destroyed, after both writes below, so the
        // destructor cannot return before them.
        ASSERT_TRUE(base::start_thread("leased", 0, [lease = app.lease(), &thread_done, &passes_after_end] {
            while (lease.alive()) base::sleep_ms(100);
            ++passes_after_end;
            thread_done = true;
        }));
    });
    EXPECT_FALSE(thread_done);  // the loop has ended, the application lives
    h.app.reset();
    EXPECT_TRUE(thread_done);
    EXPECT_EQ(passes_after_end, 1);
    // A lease that was never taken from an application counts as ended.
    EXPECT_FALSE(webview::AppLease().alive());
}

}  // namespace
