// The pictures and icons in dist/ and icons/ are generated artwork: these checks read their headers
// so that a regenerated file of the wrong kind, size or pixel format fails here, not on screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "image_headers.h"

namespace art_test {
namespace {

enum class Kind { Png, Jpeg, WebP, Ico };

std::filesystem::path source_path(std::string const& relative) { return std::filesystem::path(FW_SOURCE_DIR) / relative; }

Bytes read_bytes(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

base::Result<ImageInfo> read_picture(Kind kind, Bytes const& bytes) {
    switch (kind) {
        case Kind::Png: return read_png(bytes);
        case Kind::Jpeg: return read_jpeg(bytes);
        case Kind::WebP: return read_webp(bytes);
        case Kind::Ico: break;
    }
    return base::make_error("not a single picture");
}

// Checks that every image of an ICO is a 32-bit RGBA PNG whose own size matches its directory entry,
// and returns the sizes in directory order.
std::vector<std::uint32_t> ico_sizes(Bytes const& bytes) {
    std::vector<std::uint32_t> sizes;
    auto images = read_ico(bytes);
    if (!images) {
        ADD_FAILURE() << images.error().message;
        return sizes;
    }
    for (IconImage const& image : *images) {
        SCOPED_TRACE(image.width);
        EXPECT_EQ(image.bits_per_pixel, 32u);
        auto png = read_png(image.png);
        if (!png) {
            ADD_FAILURE() << "payload: " << png.error().message;
            continue;
        }
        EXPECT_EQ(png->width, image.width);
        EXPECT_EQ(png->height, image.height);
        EXPECT_TRUE(png->alpha);
        EXPECT_EQ(png->bit_depth, 8u);
        sizes.push_back(image.width);
    }
    return sizes;
}

// Every picture of the page root: its kind, size and whether it carries alpha. Sprites float on the
// water, so they need it; the floor and the thumbnails are opaque.
struct PictureRow {
    char const* file;
    Kind kind;
    std::uint32_t width, height;
    bool alpha;
};
PictureRow const dist_pictures[] = {
    {"pondbg_slate.webp", Kind::WebP, 2720, 1536, false},
    {"lotus-flower.webp", Kind::WebP, 1024, 1024, true},
    {"lotus-flower-var2.webp", Kind::WebP, 1024, 1024, true},
    {"lotus-leaf.webp", Kind::WebP, 1024, 1024, true},
    {"lotus-leaf-var1.webp", Kind::WebP, 1024, 1024, true},
    {"lotus-leaf-var2.webp", Kind::WebP, 1024, 1024, true},
    {"lotus-seedpod.webp", Kind::WebP, 1024, 1024, true},
    {"bg-thumb-shallow.jpg", Kind::Jpeg, 160, 90, false},
    {"bg-thumb-deep.jpg", Kind::Jpeg, 160, 90, false},
    {"bg-thumb-pebble.jpg", Kind::Jpeg, 160, 160, false},
    {"bg-thumb-slate.jpg", Kind::Jpeg, 360, 203, false},
    {"bg-thumb-cobble.jpg", Kind::Jpeg, 360, 203, false},
    {"bg-thumb-amber.jpg", Kind::Jpeg, 360, 203, false},
    {"widget-bg.jpg", Kind::Jpeg, 216, 144, false},
    {"app-icon.png", Kind::Png, 256, 256, true},
    {"icon.ico", Kind::Ico, 256, 256, true},
};

TEST(ArtFiles, EveryDistPictureHasItsKindAndSize) {
    for (PictureRow const& row : dist_pictures) {
        SCOPED_TRACE(row.file);
        Bytes const bytes = read_bytes(source_path(std::string("dist/") + row.file));
        ASSERT_FALSE(bytes.empty());
        if (row.kind == Kind::Ico) {
            EXPECT_EQ(ico_sizes(bytes), std::vector<std::uint32_t>{row.width});
            continue;
        }
        auto info = read_picture(row.kind, bytes);
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->width, row.width);
        EXPECT_EQ(info->height, row.height);
        EXPECT_EQ(info->alpha, row.alpha);
        if (row.kind != Kind::WebP) {
            EXPECT_EQ(info->bit_depth, 8u);  // WebP has no such field: its channels are always 8-bit
        }
    }
}

// The page root holds exactly these pictures: a stray or renamed picture would ship unchecked.
TEST(ArtFiles, DistHoldsNoOtherPictures) {
    std::set<std::string> expected, found;
    for (PictureRow const& row : dist_pictures) expected.insert(row.file);
    for (auto const& entry : std::filesystem::recursive_directory_iterator(source_path("dist"))) {
        std::string const ext = entry.path().extension().string();
        if (ext == ".webp" || ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".ico" || ext == ".gif") {
            found.insert(std::filesystem::relative(entry.path(), source_path("dist")).generic_string());
        }
    }
    EXPECT_EQ(found, expected);
}

// The about view's PNG is the very image the ICO carries.
TEST(ArtFiles, AppIconIsTheIcoImage) {
    auto images = read_ico(read_bytes(source_path("dist/icon.ico")));
    ASSERT_TRUE(images.has_value()) << images.error().message;
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(images->front().png, read_bytes(source_path("dist/app-icon.png")));
}

TEST(ArtFiles, PackagePngIconsHaveTheirSizes) {
    struct Row { char const* file; std::uint32_t size; } const rows[] = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.file);
        auto info = read_png(read_bytes(source_path(row.file)));
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_EQ(info->width, row.size);
        EXPECT_EQ(info->height, row.size);
        EXPECT_TRUE(info->alpha);
        EXPECT_EQ(info->bit_depth, 8u);
    }
}

// The tray carries this ICO: six 32-bit PNG images in the order the executable's icon lists them.
TEST(ArtFiles, PackageIcoHoldsSixPngImagesInOrder) {
    EXPECT_EQ(ico_sizes(read_bytes(source_path("icons/icon.ico"))),
              (std::vector<std::uint32_t>{32, 16, 24, 48, 64, 256}));
}

// Each ICNS chunk type stands for one pixel size; the PNG inside must have it.
TEST(ArtFiles, PackageIcnsChunksMatchTheirTypes) {
    std::map<std::string, std::uint32_t> const size_of_type = {
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
        {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
    auto images = read_icns(read_bytes(source_path("icons/icon.icns")));
    ASSERT_TRUE(images.has_value()) << images.error().message;
    std::set<std::string> types;
    for (IconImage const& image : *images) {
        SCOPED_TRACE(image.type);
        auto size = size_of_type.find(image.type);
        ASSERT_NE(size, size_of_type.end()) << "unknown chunk type";
        auto png = read_png(image.png);
        ASSERT_TRUE(png.has_value()) << png.error().message;
        EXPECT_EQ(png->width, size->second);
        EXPECT_EQ(png->height, size->second);
        types.insert(image.type);
    }
    for (char const* needed : {"icp4", "icp5", "ic07", "ic08"}) EXPECT_TRUE(types.count(needed)) << needed;
}

// Damaged files must not pass the readers: each row breaks one thing the checks above rely on.
TEST(ImageHeaders, RejectDamagedFiles) {
    Bytes const png = read_bytes(source_path("icons/32x32.png"));
    Bytes const jpeg = read_bytes(source_path("dist/widget-bg.jpg"));
    Bytes const webp = read_bytes(source_path("dist/lotus-seedpod.webp"));
    Bytes const ico = read_bytes(source_path("icons/icon.ico"));
    ASSERT_TRUE(read_png(png) && read_jpeg(jpeg) && read_webp(webp) && read_ico(ico));

    auto truncated = [](Bytes b, std::size_t keep) { b.resize(keep); return b; };
    auto patched = [](Bytes b, std::size_t at, std::uint8_t value) { b[at] = value; return b; };
    // A JPEG cut after its first segment has no start-of-frame left.
    std::size_t const first_segment_end = 4 + be16(jpeg, 4);
    struct Row { char const* what; Kind kind; Bytes bytes; } const rows[] = {
        {"PNG without its end", Kind::Png, truncated(png, png.size() - 12)},
        {"PNG with a broken signature", Kind::Png, patched(png, 1, 'Q')},
        {"JPEG without a frame header", Kind::Jpeg, truncated(jpeg, first_segment_end)},
        {"WebP with a wrong RIFF size", Kind::WebP, truncated(webp, webp.size() - 2)},
        {"WebP whose canvas differs from its bitstream", Kind::WebP, patched(webp, 24, static_cast<std::uint8_t>(webp[24] + 1))},
        {"ICO whose last image runs past the end", Kind::Ico, truncated(ico, ico.size() - 1)},
        {"ICO of type cursor", Kind::Ico, patched(ico, 2, 2)},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        bool const accepted = row.kind == Kind::Ico ? read_ico(row.bytes).has_value() : read_picture(row.kind, row.bytes).has_value();
        EXPECT_FALSE(accepted);
    }
}

}  // namespace
}  // namespace art_test
