#pragma once
// The framework's internals behind App: the registrations (builder.cpp), the event loop's task
// queue (event_loop.cpp), the window table (window_table.cpp), the event bus (event_bus.cpp) and
// the page protocol (page_protocol.cpp). Internal to platform/webview.
//
// Lock order: Impl::mutex is a leaf; no engine, desktop or host call is made while it is held.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/webview/app.h"
#include "platform/webview/engine.h"
#include "platform/webview/single_instance.h"
#include "platform/webview/tray.h"
#include "platform/win32/types.h"

namespace webview {

enum class Registration { Opener, SingleInstance, DesktopBackground, InvokeHandler, WindowEventHandler, Setup };

struct Builder::Registrations {
    std::vector<Registration> order;  // as registered
    SecondInstanceHandler on_second_instance;
    CommandHandler command;
    WindowEventHandler window_event;
    SetupHandler setup;
    EngineReportHandler engine_report;
    std::unique_ptr<Engine> engine;
};

// The private thread message that wakes the event loop for queued tasks.
inline constexpr win::UINT WM_APP_RUN_TASKS = win::WM_APP + 0x3A1;

inline constexpr std::string_view loop_ended_text = "the event loop has ended";

// The application's tray icons (tray.cpp). Its lock is a leaf.
struct TrayTable {
    struct Entry {
        std::optional<Icon> icon;
        Menu menu;
        MenuEventHandler handler;
        bool menu_on_left_click = false;
    };
    std::mutex mutex;
    std::map<std::string, Entry> icons;
    TrayFaults faults;
};

// The leases of long-lived host threads (AppLease). Its lock is a leaf.
struct LeaseGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool alive = true;
    int held = 0;
    std::vector<std::function<void()>> on_end;  // run once, when alive turns false
};

struct App::Impl final : EngineHost {
    enum class LoopState { NotStarted, Running, Ended };
    struct WindowState {
        WindowConfig config;
        win::HWND hwnd = nullptr;
        bool plain = true;         // holds exactly one web view (test knob)
        bool hwnd_fails = false;   // its native handle cannot be read (test knob)
    };

    App* app = nullptr;
    Context context;
    std::shared_ptr<Builder::Registrations> reg;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<SingleInstanceGuard> single_instance;
    bool opener = false;
    RunEventHandler on_run_event;
    TrayTable trays;
    std::shared_ptr<LeaseGate> leases = std::make_shared<LeaseGate>();
    std::atomic<bool> exit_undeliverable{false};  // test knob: exit() cannot reach the loop
    std::atomic<bool> browser_lost{false};  // the browser died while the loop ran

    std::mutex mutex;
    std::condition_variable cv;  // signalled when a waited-for task finishes or the loop ends
    LoopState state = LoopState::NotStarted;
    win::DWORD loop_tid = 0;  // the building thread until run() starts, then the loop's
    std::deque<std::function<void()>> tasks;
    std::map<std::string, WindowState> windows;
    std::map<std::string, std::set<std::string>> page_listeners;  // label -> events
    std::vector<std::pair<std::string, std::function<void(Json const&)>>> host_listeners;

    // The loop's steps (event_loop.cpp), in the order App::run takes them.
    void start_loop();
    void start_up();  // configured windows, the set-up step, then the Ready run event
    int pump_messages();  // until the quit message; returns the exit code
    void end_loop(int code);

    // Queues `task` and wakes the loop; false once the loop has ended.
    bool post(std::function<void()> task);
    // Runs `task` now on the loop thread, else queues it.
    base::Status on_loop_or_post(std::function<void()> task);
    void run_tasks();
    // Runs `fn` on the loop (at once when called there) and waits for its result.
    base::Status on_loop(std::function<base::Status()> fn);
    bool on_loop_thread();

    // Event-loop thread only.
    base::Result<Window> create_window(WindowConfig const& config);
    void close_window(std::string const& label);    // close request, then destruction
    void destroy_window(std::string const& label);  // tells Destroyed; the last one ends the loop
    void dispatch_window_event(std::string const& label, WindowEvent const& event);
    void request_exit(std::optional<int> code);
    void deliver_event(std::string const& label, std::string const& event, Json const& payload);
    void deliver_to_host(std::string const& event, Json const& payload);
    std::optional<win::HWND> hwnd_of(std::string const& label);
    std::optional<std::string> label_of(win::HWND hwnd);
    // The labels whose local pages may call the program's commands (from the context).
    bool is_command_window(std::string const& label) const;
    // Detaches a window from this application, so its late messages reach nothing.
    static void forget_hwnd(win::HWND hwnd);
    Window window(std::string const& label) { return Window(app, label); }

    // Page protocol (page_protocol.cpp).
    void route_command(std::string const& label, std::string const& origin, Json const& message);
    void route_event_message(std::string const& label, bool local, Json const& message);
    void reply(std::string const& label, Json const& id, bool ok, Json value);

    // EngineHost, called from the engine's threads.
    void on_page_message(std::string const& label, std::string const& origin, Json const& message) override;
    void on_window_event(std::string const& label, WindowEvent const& event) override;
    void on_page_loaded(std::string const& label, std::string const& url) override;
    AssetResponse serve(AssetRequest const& request) override;
    void on_engine_failure(std::string const& text) override;
    void on_engine_notice(std::string const& text) override;
};

namespace detail {
// Mirrors the native window's rectangle and scale into the engine, so the page follows every move
// and resize of its window, whoever made it (the framework, or the desktop host re-paving it).
void sync_bounds(App& app, std::string const& label, win::HWND hwnd);
// Puts the child windows a web view keeps inside its hosting window into `host` (the mouse over
// the page reaches the deepest of them, not the host).
void add_web_view_children(win::HWND host);
// Where the desktop composes the screen itself, hands it the page's pixels for `host`.
void show_page_pixels(win::HWND host, PageFrames frames);
}  // namespace detail

}  // namespace webview
