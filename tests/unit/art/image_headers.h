#pragma once
// Readers for the headers of the picture and icon files the program ships: PNG, JPEG, WebP, ICO
// and ICNS. They read sizes and pixel formats only, never pixels, so a few byte offsets are all
// that is needed; no image library is linked for that. Each reader returns an error text naming
// what it did not find, so a failing check says why.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace art_test {

using Bytes = std::vector<std::uint8_t>;

struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;           // the format says the pixels carry transparency
    std::uint32_t bit_depth = 0;  // PNG: bits per channel; 0 where the format has no such field
};

// One image of an icon container: the size its directory states and its PNG payload.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits_per_pixel = 0;  // ICO only
    std::string type;                  // ICNS only: the four-letter chunk type
    Bytes png;
};

inline std::uint32_t be16(Bytes const& b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
inline std::uint32_t le16(Bytes const& b, std::size_t at) { return std::uint32_t{b[at + 1]} << 8 | b[at]; }
inline std::uint32_t be32(Bytes const& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
inline std::uint32_t le32(Bytes const& b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }
inline std::uint32_t le24(Bytes const& b, std::size_t at) { return std::uint32_t{b[at + 2]} << 16 | le16(b, at); }

inline bool starts_with(Bytes const& b, std::size_t at, std::string_view tag) {
    if (b.size() < at + tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (b[at + i] != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}

// PNG: the signature, then IHDR as the first chunk (width, height, bit depth, colour type).
inline base::Result<ImageInfo> read_png(Bytes const& b) {
    if (!starts_with(b, 0, "\x89PNG\r\n\x1a\n")) return base::make_error("no PNG signature");
    if (b.size() < 33 || be32(b, 8) != 13 || !starts_with(b, 12, "IHDR")) return base::make_error("no IHDR chunk");
    if (!starts_with(b, b.size() - 8, "IEND")) return base::make_error("no IEND chunk at the end");
    std::uint32_t const colour_type = b[25];
    // Colour types 4 (grey + alpha) and 6 (RGB + alpha) carry an alpha channel.
    return ImageInfo{be32(b, 16), be32(b, 20), colour_type == 6 || colour_type == 4, b[24]};
}

// JPEG: walks the marker segments from SOI to the first start-of-frame, which holds the size.
inline base::Result<ImageInfo> read_jpeg(Bytes const& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return base::make_error("no JPEG start-of-image");
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return base::make_error("JPEG marker expected");
        std::uint8_t const marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, or the scan before any frame
        std::uint32_t const length = be16(b, at + 2);
        if (length < 2 || at + 2 + length > b.size()) return base::make_error("JPEG segment runs past the end");
        bool const frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8) return base::make_error("JPEG frame header too short");
            return ImageInfo{be16(b, at + 7), be16(b, at + 5), false, b[at + 4]};
        }
        at += 2 + length;
    }
    return base::make_error("no JPEG start-of-frame");
}

// The size inside a lossy (VP8) or lossless (VP8L) bitstream chunk whose data starts at `at`.
inline base::Result<ImageInfo> read_webp_bitstream(Bytes const& b, std::string_view type, std::size_t at,
                                                   std::uint32_t length) {
    if (type == "VP8 ") {
        if (length < 10 || b[at + 3] != 0x9D || b[at + 4] != 0x01 || b[at + 5] != 0x2A) {
            return base::make_error("no VP8 key frame");
        }
        return ImageInfo{le16(b, at + 6) & 0x3FFF, le16(b, at + 8) & 0x3FFF, false, 0};
    }
    if (length < 5 || b[at] != 0x2F) return base::make_error("no VP8L signature");
    std::uint32_t const bits = le32(b, at + 1);
    return ImageInfo{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0, 0};
}

// WebP: a RIFF file of chunks. A simple file is one VP8 or VP8L chunk; an extended one starts
// with VP8X (flags and canvas size), and its bitstream must then have the canvas size.
inline base::Result<ImageInfo> read_webp(Bytes const& b) {
    if (!starts_with(b, 0, "RIFF") || !starts_with(b, 8, "WEBP")) return base::make_error("no RIFF WEBP header");
    if (std::uint64_t{le32(b, 4)} + 8 != b.size()) return base::make_error("RIFF size does not match the file");
    std::size_t at = 12;
    bool extended = false;
    ImageInfo canvas;
    while (at + 8 <= b.size()) {
        std::string const type(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        std::uint32_t const length = le32(b, at + 4);
        if (at + 8 + std::uint64_t{length} > b.size()) return base::make_error("WebP chunk " + type + " runs past the end");
        if (type == "VP8X") {
            if (length < 10) return base::make_error("VP8X chunk too short");
            extended = true;
            canvas = ImageInfo{le24(b, at + 12) + 1, le24(b, at + 15) + 1, (b[at + 8] & 0x10) != 0, 0};
        } else if (type == "VP8 " || type == "VP8L") {
            auto stream = read_webp_bitstream(b, type, at + 8, length);
            if (!stream || !extended) return stream;
            if (stream->width != canvas.width || stream->height != canvas.height) {
                return base::make_error("WebP bitstream size differs from the canvas");
            }
            return canvas;
        }
        at += 8 + length + (length & 1);  // chunks are padded to an even length
    }
    return base::make_error("no WebP bitstream chunk");
}

// ICO: ICONDIR (reserved 0, type 1, count), then one 16-byte entry per image pointing at its
// data; a width or height byte of 0 means 256. Every payload here must be a PNG.
inline base::Result<std::vector<IconImage>> read_ico(Bytes const& b) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return base::make_error("no icon directory");
    std::uint32_t const count = le16(b, 4);
    if (count == 0 || b.size() < 6 + 16 * std::size_t{count}) return base::make_error("icon directory truncated");
    std::vector<IconImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t const e = 6 + 16 * std::size_t{i};
        std::uint32_t const size = le32(b, e + 8), offset = le32(b, e + 12);
        if (std::uint64_t{offset} + size > b.size()) return base::make_error("icon image runs past the end");
        IconImage image{b[e] == 0 ? 256u : b[e], b[e + 1] == 0 ? 256u : b[e + 1], le16(b, e + 6), "",
                        Bytes(b.begin() + offset, b.begin() + offset + size)};
        images.push_back(std::move(image));
    }
    return images;
}

// ICNS: "icns" and the file length (big-endian), then chunks of a type, a length and the data.
inline base::Result<std::vector<IconImage>> read_icns(Bytes const& b) {
    if (!starts_with(b, 0, "icns") || b.size() < 8) return base::make_error("no icns header");
    if (be32(b, 4) != b.size()) return base::make_error("icns length does not match the file");
    std::vector<IconImage> images;
    std::size_t at = 8;
    while (at + 8 <= b.size()) {
        std::uint32_t const length = be32(b, at + 4);
        if (length < 8 || at + length > b.size()) return base::make_error("icns chunk runs past the end");
        IconImage image;
        image.type.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        image.png.assign(b.begin() + static_cast<std::ptrdiff_t>(at) + 8, b.begin() + static_cast<std::ptrdiff_t>(at) + length);
        images.push_back(std::move(image));
        at += length;
    }
    if (at != b.size()) return base::make_error("icns ends inside a chunk header");
    return images;
}

}  // namespace art_test
