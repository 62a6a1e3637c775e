#pragma once
// Images for the framework's tray: PNG and ICO decoding into straight-alpha RGBA pixels, and the
// native icon made from such pixels.
//
// Thread-safe (pure functions).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace webview {

class App;

// Rows top to bottom, 4 bytes a pixel (R, G, B, A; straight alpha).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes one PNG image of any colour type and depth into 8-bit RGBA.
base::Result<Image> decode_png(std::span<std::uint8_t const> bytes);

// Decodes an icon file whose images are stored as PNG. Of its images the one that is exactly
// `preferred_size` pixels wide is taken, else the largest.
base::Result<Image> decode_ico(std::span<std::uint8_t const> bytes, std::uint32_t preferred_size);

// A native icon made from an image's pixels.
struct Icon {
    Image image;
};

// Fails when the pixels do not form a width x height RGBA image (or when the test knob of the
// application's tray says the conversion fails).
base::Result<Icon> icon_from_rgba(App& app, Image image);

}  // namespace webview
