// The icon file's directory is read by hand because it is a fixed 6-byte header and 16-byte
// entries that no installed library reads; its PNG images go to the system's decoder
// (posix/png_decode.cpp, windows/png_decode.cpp).

#include "platform/webview/image.h"

#include <algorithm>
#include <string>

#include "platform/webview/app_impl.h"

namespace webview {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t ico_header_size = 6;
constexpr std::size_t ico_entry_size = 16;

// Reads two bytes, low byte first: 0x00 0x01 gives 256. Neither reader checks bounds, so the
// caller must have made sure that the bytes exist.
std::uint16_t le16(std::span<std::uint8_t const> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<std::uint8_t const> b, std::size_t at) {
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // reach the sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

struct IcoEntry {
    std::uint32_t size = 0;  // pixels; the directory writes 256 as 0
    std::uint32_t bytes = 0;
    std::uint32_t offset = 0;
};

}  // namespace

base::Result<Image> decode_ico(std::span<std::uint8_t const> bytes, std::uint32_t preferred_size) {
    if (bytes.size() < ico_header_size || le16(bytes, 0) != 0 || le16(bytes, 2) != 1)
        return base::make_error("icon: not an icon file");
    std::size_t const count = le16(bytes, 4);
    if (count == 0) return base::make_error("icon: the file holds no image");
    // Checked before the loop reads any entry. Three images, for example, need 6 + 3 * 16 = 54
    // bytes.
    if (bytes.size() < ico_header_size + count * ico_entry_size) return base::make_error("icon: the directory is cut short");

    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = ico_header_size + i * ico_entry_size;
        IcoEntry e{bytes[at] == 0 ? 256u : bytes[at], le32(bytes, at + 8), le32(bytes, at + 12)};
        // The sum is made in 64 bits, so offset 0xFFFFFFF0 with 0x20 bytes cannot wrap round to
        // 0x10 and pass. One bad entry fails the whole file, even if another image would have been
        // chosen.
        if (std::uint64_t{e.offset} + e.bytes > bytes.size())
            return base::make_error("icon: image " + std::to_string(i) + " lies outside the file");
        entries.push_back(e);
    }
    // With widths 16, 32 and 256, a preferred size of 32 takes the second image, while 24 matches
    // none and takes the 256 one. Among equal widths the first in the directory wins.
    auto chosen = std::find_if(entries.begin(), entries.end(), [&](IcoEntry const& e) { return e.size == preferred_size; });
    if (chosen == entries.end())
        chosen = std::max_element(entries.begin(), entries.end(),
                                  [](IcoEntry const& a, IcoEntry const& b) { return a.size < b.size; });
    auto frame = bytes.subspan(chosen->offset, chosen->bytes);
    if (frame.size() < sizeof png_signature || !std::equal(std::begin(png_signature), std::end(png_signature), frame.begin()))
        return base::make_error("icon: image " + std::to_string(chosen - entries.begin()) + " is not stored as PNG");
    return decode_png(frame);
}

base::Result<Icon> icon_from_rgba(App& app, Image image) {
    if (tray_faults(app).icon) return base::make_error("the icon could not be made from the pixels");
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return base::make_error("the pixels do not form a " + std::to_string(image.width) + "x" +
                                std::to_string(image.height) + " RGBA image");
    return Icon{std::move(image)};
}

}  // namespace webview
