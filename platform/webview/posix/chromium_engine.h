#pragma once
// The web engine that drives one Chromium per program run over the DevTools protocol (pipe
// transport). Each window is a page target in a browser window of its own; every request to the
// local origin is paused and answered through EngineHost::serve (no server runs); page -> host
// messages come through one binding, with the calling window's label and the calling context's
// origin taken from the protocol, never from the page.
//
// Environment: FINWHIRL_BROWSER (the browser, else "chromium" on PATH), FINWHIRL_WEBVIEW_DATA_DIR
// (the persistent browser data folder, else a temporary one removed at stop),
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (extra switches, split on blanks), DISPLAY (headless
// without it).
//
// Thread-safe. Host callbacks run on the engine's event thread, one at a time.

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/webview/engine.h"

namespace webview {

class ChromiumEngine final : public Engine {
public:
    ChromiumEngine();
    ~ChromiumEngine() override;

    // Starts the browser and waits for its first answer; a browser that cannot be found, fails to
    // start or does not answer is reported to host.on_engine_failure and fails here.
    base::Status start(Context const& context, std::string const& init_script, EngineHost& host) override;
    // Opens the window's page; returns once the page target is set up and its navigation is sent.
    base::Status create_window(WindowConfig const& config) override;
    base::Status close_window(std::string const& label) override;
    base::Status deliver(std::string const& label, Json const& message) override;
    base::Status set_bounds(std::string const& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                            std::uint32_t height, double scale) override;
    base::Status set_visible(std::string const& label, bool visible) override;
    // Screenshots of the page (PNG through the protocol), taken at each call once the page's
    // document has painted for the first time.
    PageFrames page_frames(std::string const& label) override;
    void stop() override;

    // The running browser's process id (-1 when none) and its data folder, for diagnostics and
    // for tools that attach through DevToolsActivePort.
    pid_t browser_pid() const;
    std::string data_dir() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

std::unique_ptr<Engine> make_chromium_engine();

}  // namespace webview
