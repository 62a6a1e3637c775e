// PNG through libpng's simplified reader.

#include <png.h>

#include <string>

#include "platform/webview/image.h"

namespace webview {

// The header is parsed first, which fills in the width and height that the buffer size is computed
// from.
base::Result<Image> decode_png(std::span<std::uint8_t const> bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return base::make_error(std::string("PNG: ") + png.message);
    png.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = png.width;
    out.height = png.height;
    // The size macro reads png.format, so the format has to be set before this: 10 by 5 pixels at
    // four bytes each give 200.
    out.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string text = std::string("PNG: ") + png.message;
        png_image_free(&png);
        return base::make_error(text);
    }
    return out;
}

}  // namespace webview
