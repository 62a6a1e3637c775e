// The browser-less engine: windows are names, pages are scripted by the test, and everything the
// host delivers to a page is kept for the test to read.

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/webview/engine.h"

namespace webview {

struct HeadlessEngine::State {
    std::mutex mutex;
    EngineHost* host = nullptr;
    std::string origin;  // the context's local origin
    std::map<std::string, std::vector<Json>> delivered;
    std::vector<std::string> open;  // in creation order
    std::map<std::string, std::string> urls;  // label -> the page's address
    std::map<std::string, std::optional<Image>> frames;  // label -> what its page shows
};

HeadlessEngine::HeadlessEngine() : m_state(std::make_shared<State>()) {}

base::Status HeadlessEngine::start(Context const& context, std::string const&, EngineHost& host) {
    std::lock_guard lock(m_state->mutex);
    m_state->host = &host;
    m_state->origin = context.origin;
    return {};
}

base::Status HeadlessEngine::create_window(WindowConfig const& config) {
    EngineHost* host = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        if (std::find(m_state->open.begin(), m_state->open.end(), config.label) != m_state->open.end())
            return base::make_error("a page for window `" + config.label + "` is already open");
        m_state->open.push_back(config.label);
        m_state->delivered[config.label].clear();
        m_state->urls[config.label] = config.url;
        m_state->frames.try_emplace(config.label, stand_in_frame());
        host = m_state->host;
    }
    if (host) host->on_page_loaded(config.label, config.url);
    return {};
}

base::Status HeadlessEngine::close_window(std::string const& label) {
    std::lock_guard lock(m_state->mutex);
    auto it = std::find(m_state->open.begin(), m_state->open.end(), label);
    if (it == m_state->open.end()) return base::make_error("no page for window `" + label + "`");
    m_state->open.erase(it);
    m_state->urls.erase(label);
    return {};
}

base::Status HeadlessEngine::deliver(std::string const& label, Json const& message) {
    std::lock_guard lock(m_state->mutex);
    if (std::find(m_state->open.begin(), m_state->open.end(), label) == m_state->open.end())
        return base::make_error("no page for window `" + label + "`");
    m_state->delivered[label].push_back(message);
    return {};
}

void HeadlessEngine::send_from_page(std::string const& label, Json const& message, std::string const& origin) {
    EngineHost* host = nullptr;
    std::string from;
    {
        std::lock_guard lock(m_state->mutex);
        host = m_state->host;
        from = origin.empty() ? m_state->origin : origin;
    }
    if (host) host->on_page_message(label, from, message);
}

void HeadlessEngine::fail(std::string const& text) {
    EngineHost* host = nullptr;
    std::vector<std::string> gone;
    {
        std::lock_guard lock(m_state->mutex);
        host = m_state->host;
        gone.swap(m_state->open);
        m_state->urls.clear();
    }
    if (!host) return;
    host->on_engine_failure(text);
    WindowEvent ev;
    ev.kind = WindowEventKind::Destroyed;
    for (auto const& label : gone) host->on_window_event(label, ev);
}

std::vector<Json> HeadlessEngine::delivered(std::string const& label) {
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->delivered.find(label);
    return it == m_state->delivered.end() ? std::vector<Json>{} : it->second;
}

std::vector<std::string> HeadlessEngine::open_windows() {
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

}  // namespace webview

namespace webview {

Image HeadlessEngine::stand_in_frame() {
    constexpr std::uint32_t width = 16, height = 9;
    Image image{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = &image.rgba[(y * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(12 - y);
            px[1] = static_cast<std::uint8_t>(96 - 6 * y);
            px[2] = static_cast<std::uint8_t>(120 - 8 * y);
            px[3] = 255;
        }
    return image;
}

PageFrames HeadlessEngine::page_frames(std::string const& label) {
    return [weak = std::weak_ptr<State>(m_state), label]() -> std::optional<Image> {
        auto state = weak.lock();
        if (!state) return std::nullopt;
        std::lock_guard lock(state->mutex);
        auto it = state->frames.find(label);
        bool open = std::find(state->open.begin(), state->open.end(), label) != state->open.end();
        if (!open || it == state->frames.end()) return std::nullopt;
        return it->second;
    };
}

void HeadlessEngine::set_page_frame(std::string const& label, std::optional<Image> frame) {
    std::lock_guard lock(m_state->mutex);
    m_state->frames[label] = std::move(frame);
}

std::string HeadlessEngine::page_url(std::string const& label) {
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->urls.find(label);
    return it == m_state->urls.end() ? std::string() : it->second;
}

}  // namespace webview
