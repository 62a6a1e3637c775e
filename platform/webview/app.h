#pragma once
// The web-view application framework: a builder with registrations in order, an event loop on the
// main thread with run events, windows by label (each also a window of the desktop, with its
// native handle), page commands and events, the single-instance guard and the opener.
//
// Thread-affine: App and Window calls are for the event-loop thread unless marked thread-safe;
// other threads reach the loop through run_on_main_thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/webview/context.h"
#include "platform/win32/types.h"

namespace webview {

// Ordered, so the records the host answers keep the key order their readers expect.
using Json = nlohmann::ordered_json;

class App;
class Engine;
class TrayIcon;

enum class RunEventKind { Ready, ExitRequested, Exit };
struct RunEvent {
    RunEventKind kind = RunEventKind::Ready;
    std::optional<int> code;  // ExitRequested: the requested code; Exit: the loop's exit code
};

enum class WindowEventKind { Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, ThemeChanged };
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Resized;
    std::uint32_t width = 0, height = 0;  // Resized, ScaleFactorChanged: physical pixels
    std::int32_t x = 0, y = 0;            // Moved: physical pixels
    bool focused = false;                 // Focused
    double scale = 1.0;                   // ScaleFactorChanged
};

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
};

// A window of the application, found by label. A copy is a light reference: it stays valid after
// the window closes, and its calls then fail.
class Window {
public:
    Window() = default;
    std::string const& label() const { return m_label; }
    App& app() const { return *m_app; }

    // Thread-safe: asks the event loop and waits for its answer.
    base::Result<win::HWND> hwnd() const;
    base::Status show() const;
    base::Status hide() const;
    base::Status set_focus() const;
    base::Status set_position(std::int32_t x, std::int32_t y) const;  // physical pixels
    base::Status set_size(std::uint32_t width, std::uint32_t height) const;  // physical pixels
    base::Result<PhysicalSize> inner_size() const;
    base::Result<PhysicalSize> outer_size() const;
    base::Result<double> scale_factor() const;
    base::Status close() const;
    // Emits `event` to this window's page only.
    base::Status emit(std::string const& event, Json const& payload) const;
    // True while the window holds exactly one web view.
    bool is_plain_webview_window() const;

private:
    friend class App;
    Window(App* app, std::string label) : m_app(app), m_label(std::move(label)) {}
    App* m_app = nullptr;
    std::string m_label;
};

// Answers a page command exactly once. Thread-safe: may be called from any thread.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::function<void(bool ok, Json value)> deliver);
    void resolve(Json value);
    void reject(std::string const& text);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One page command as the framework delivers it.
struct CommandCall {
    std::string name;
    Json args;
    Window window;  // the calling window; window.app() reaches the application
    std::string origin;  // the calling page's origin
    Responder responder;
};

// Returns true when it took the call (it then answers now or later through the responder); false
// gives the call back, and the framework rejects it with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall&)>;
using WindowEventHandler = std::function<void(Window const&, WindowEvent const&)>;
using SetupHandler = std::function<base::Status(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent const&)>;
// Told what went wrong in the web engine (the browser's death, a failed start), on the engine's
// threads; the framework itself has no log.
using EngineReportHandler = std::function<void(std::string const& text)>;
using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> const& args, std::string const& cwd)>;

// A long-lived host thread's hold on the application. alive() turns false when the application
// is being destroyed, and its destructor then waits (in the process clock) until every lease is
// released, so a thread that keeps a lease and checks alive() between its steps never uses an
// application that is gone. Copies share one hold. Thread-safe; the thread that destroys the
// application must hold none.
class AppLease {
public:
    AppLease() = default;
    bool alive() const;
    // Runs `wake` once when alive() turns false (at once when it already is), on the thread that
    // destroys the application: a thread that blocks without a time limit lets it wake it, so it
    // can let go of its lease without polling alive().
    void on_end(std::function<void()> wake) const;
    App& app() const { return *m_app; }

private:
    friend class App;
    struct Hold;
    std::shared_ptr<Hold> m_hold;
    App* m_app = nullptr;
};

class Builder {
public:
    Builder();  // the framework's defaults
    Builder& plugin_opener();
    Builder& plugin_single_instance(SecondInstanceHandler on_second);
    Builder& plugin_desktop_background();  // registered, keeps its state; no page is granted its commands
    Builder& invoke_handler(CommandHandler handler);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& setup(SetupHandler handler);
    Builder& on_engine_report(EngineReportHandler handler);
    // Chooses the web engine; the default is the Chromium engine (a browser-less one in tests).
    Builder& engine(std::unique_ptr<Engine> engine);
    // Starts the plugins. A second instance hands its arguments to the running one and ends the
    // process with exit code 0 here, before any window exists.
    base::Result<std::unique_ptr<App>> build(Context context);

private:
    friend class App;
    struct Registrations;
    std::shared_ptr<Registrations> m_reg;
};

// The exit code of a run whose browser died under it.
inline constexpr int browser_lost_exit_code = 3;

class App {
public:
    ~App();
    // Runs the event loop on the calling thread (the main thread) until an exit is requested and
    // returns the exit code (browser_lost_exit_code when the browser died under the loop). Order at start: configured windows, then the set-up step, then the
    // Ready run event.
    int run(RunEventHandler on_event);

    // Thread-safe. Queues `task` for the event loop; false once the loop has ended.
    bool run_on_main_thread(std::function<void()> task);
    // Thread-safe. Asks the loop to exit with `code` (passes through ExitRequested); false when the
    // request cannot be delivered.
    bool exit(int code);
    // Thread-safe. The fallback when exit() cannot be delivered: stops the web engine (the browser
    // and its temporary data go) and ends the process with `code` at once.
    [[noreturn]] void cleanup_and_exit(int code);
    // Thread-safe. A hold on the application for a long-lived thread (see AppLease).
    AppLease lease();
    // Thread-safe. Events to every window's page (and host listeners) / to windows with `label`.
    base::Status emit(std::string const& event, Json const& payload);
    base::Status emit_to(std::string const& label, std::string const& event, Json const& payload);
    // Host-side listener of page and host events; called on the event loop.
    void listen(std::string const& event, std::function<void(Json const&)> handler);

    std::optional<Window> get_window(std::string const& label);
    std::vector<Window> windows();
    // Thread-safe; must not be called on the event-loop thread. Builds a window and waits until the
    // event loop has created it; fails for a label in use.
    base::Result<Window> build_window(WindowConfig config);

    Context const& context() const;
    bool on_main_thread() const;

    // Thread-safe. The tray icon with `id` (tray.h builds them), or none.
    std::optional<TrayIcon> tray_by_id(std::string const& id);
    // Thread-safe. A click on the menu item `item_id` of the tray icon `tray_id`: its menu-event
    // handler runs on the event loop. False when there is no such icon or enabled item, or the
    // loop has ended. With no notification area on this machine, this is how the menu is used.
    bool tray_click(std::string const& tray_id, std::string const& item_id);

    // The opener: open an address with the system's handler (within the opener's scope) and
    // reveal a file in the file manager (fails with a not-found text for a missing file).
    base::Status open_url(std::string const& url);
    base::Status reveal_path(std::string const& path);

    Engine& engine();
    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    friend class Builder;
    App();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace webview
