/*
 * Draws the icon by asking, for many points, which shapes cover each one. draw_app_icon takes a
 * grid of points in every pixel, sample layers the colours at one point from background to eyes,
 * and the averaged result becomes straight-alpha bytes. Shape coordinates are written for a
 * 32-unit square with y growing downwards, so changing APP_ICON_SIZE alone would not scale the
 * fish.
 */
#include "src/app/app_icon.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// Premultiplied so that samples can simply be added up: a transparent one adds nothing and cannot
// darken the edge colour.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

// Paints `colour` with `alpha` over `dst` (colour channels 0-255, alpha 0-1).
void paint(Rgba& dst, double r, double g, double b, double alpha) {
    dst.r = r * alpha + dst.r * (1 - alpha);
    dst.g = g * alpha + dst.g * (1 - alpha);
    dst.b = b * alpha + dst.b * (1 - alpha);
    dst.a = alpha + dst.a * (1 - alpha);
}

// Turns the offset from the centre into the ellipse's own axes, then scales by the radii so the
// edge lies at distance 1. `angle` is in radians.
bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry, double angle = 0) {
    double const c = std::cos(angle), s = std::sin(angle);
    double const dx = x - cx, dy = y - cy;
    double const u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
    return u * u + v * v <= 1;
}

bool in_rounded_square(double x, double y, double size, double radius) {
    // How far the point lies beyond the inner square where the corner arcs begin. For size 32 and
    // radius 7, the point (0.5, 0.5) gives 6.5 on both axes; 84.5 is more than 49, so it is
    // outside.
    double const qx = std::max(std::abs(x - size / 2) - (size / 2 - radius), 0.0);
    double const qy = std::max(std::abs(y - size / 2) - (size / 2 - radius), 0.0);
    return qx * qx + qy * qy <= radius * radius;
}

// The fish faces up along the icon's vertical centre line: head at the top, tail fan below.
bool in_body(double x, double y) {
    if (in_ellipse(x, y, 16, 12.5, 4.4, 8.5)) return true;
    if (y < 18 || y > 24) return false;  // the tapering stem towards the tail
    // Half-width shrinks from 2.6 at y = 18 to 1.0 at y = 24.
    double const half = 2.6 - (y - 18) * (1.6 / 6);
    return std::abs(x - 16) <= half;
}

bool in_tail(double x, double y) {
    if (y < 22 || y > 29.5) return false;
    double const half = 0.6 + (y - 22) * 0.62;
    double const notch = std::max(0.0, (y - 26.5) * 1.1);  // the fork of the tail
    double const d = std::abs(x - 16);
    return d <= half && d >= notch;
}

bool in_fin(double x, double y) {
    return in_ellipse(x, y, 11.3, 12.8, 2.7, 1.2, 0.6) || in_ellipse(x, y, 20.7, 12.8, 2.7, 1.2, -0.6);
}

Rgba sample(double x, double y) {
    Rgba px;
    if (!in_rounded_square(x, y, APP_ICON_SIZE, 7)) return px;
    double const t = (x + y) / (2.0 * APP_ICON_SIZE);  // light from the top left
    paint(px, 46 - 30 * t, 176 - 62 * t, 172 - 48 * t, 1);
    double const ring = std::hypot(x - 16, y - 15);
    if (std::abs(ring - 13.2) < 0.5) paint(px, 200, 240, 236, 0.25);  // a ripple on the water
    // Testing a point moved up and left makes the shadow fall 0.9 right and 1.1 down. It is
    // painted before the fish, so only the part that sticks out stays visible.
    if (in_body(x - 0.9, y - 1.1) || in_fin(x - 0.9, y - 1.1)) paint(px, 8, 60, 64, 0.35);  // shadow
    if (in_tail(x, y)) paint(px, 244, 242, 236, 0.85);
    if (in_fin(x, y)) paint(px, 244, 242, 236, 0.8);
    // Keeps the red patches and the eyes inside the body outline.
    if (!in_body(x, y)) return px;
    paint(px, 252, 250, 246, 1);
    bool const patch = std::hypot(x - 16, y - 7.4) <= 3.2 || in_ellipse(x, y, 14.8, 14.6, 2.5, 3.3, 0.25) ||
                       std::hypot(x - 17.6, y - 19.4) <= 1.5;
    if (patch) paint(px, 226, 58, 40, 1);
    if (std::hypot(x - 13.7, y - 6.1) <= 0.75 || std::hypot(x - 18.3, y - 6.1) <= 0.75) paint(px, 24, 20, 20, 1);
    return px;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<std::uint8_t> draw_app_icon() {
    constexpr int grid = 4;  // samples per pixel along each axis, for smooth edges
    std::vector<std::uint8_t> out(APP_ICON_SIZE * APP_ICON_SIZE * 4);
    for (std::uint32_t py = 0; py < APP_ICON_SIZE; ++py) {
        for (std::uint32_t px = 0; px < APP_ICON_SIZE; ++px) {
            Rgba sum;
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    Rgba const s = sample(px + (sx + 0.5) / grid, py + (sy + 0.5) / grid);
                    sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
                }
            }
            double const n = grid * grid;
            double const alpha = sum.a / n;
            std::uint8_t* p = &out[(py * APP_ICON_SIZE + px) * 4];
            // Dividing by alpha undoes the premultiplication. With 4 of 16 samples covered, alpha
            // is 0.25 and the colour returns to full strength, while p[3] becomes 64. The check
            // avoids 0 / 0 in empty corners.
            p[0] = alpha > 0 ? to_byte(sum.r / n / alpha) : 0;
            p[1] = alpha > 0 ? to_byte(sum.g / n / alpha) : 0;
            p[2] = alpha > 0 ? to_byte(sum.b / n / alpha) : 0;
            p[3] = to_byte(alpha * 255);
        }
    }
    return out;
}

}  // namespace app
