// On the simulated desktop the screen is composed by the simulator, which reads a web view's
// pixels from its engine whenever the screen is sampled over the window.

#include "platform/webview/app_impl.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/sim/desktop.h"

namespace webview::detail {

void show_page_pixels(win::HWND host, PageFrames frames) {
    win::sim::set_frame_source(host, [frames = std::move(frames)]() -> std::optional<win::sim::Frame> {
        std::optional<Image> image = frames();
        if (!image || image->rgba.size() != std::size_t{image->width} * image->height * 4) return std::nullopt;
        win::sim::Frame frame{static_cast<int>(image->width), static_cast<int>(image->height), {}};
        frame.pixels.reserve(std::size_t{image->width} * image->height);
        for (std::size_t i = 0; i < image->rgba.size(); i += 4)
            frame.pixels.push_back(win::RGB(image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]));
        return frame;
    });
}

}  // namespace webview::detail
