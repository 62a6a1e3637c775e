// The builder: registrations in order, then the plugins and the engine started by build().

#include <cstdio>
#include <cstdlib>

#include "platform/webview/app_impl.h"
#include "platform/webview/page_api.h"
#include "platform/win32/kernel32.h"

namespace webview {
namespace {

// Joins the page scripts in a fixed order: the page object, the opener's click script if that
// plugin is registered, then the context's own scripts, which can therefore use what came before.
// The newline keeps a script that ends in a line comment from swallowing the next one.
std::string init_script(Context const& context, bool opener) {
    std::string script = page_object_script();
    if (opener) script += "\n" + opener_click_script();
    for (auto const& s : context.page_scripts) script += "\n" + s;
    return script;
}

// Claims the single-instance guard; a second instance hands its arguments over and ends here.
base::Status start_single_instance(App::Impl& impl) {
    App::Impl* self = &impl;
    // The callback only queues work, so the second-instance handler runs on the event loop,
    // whichever thread the hand-over arrives on. A hand-over that comes before the loop runs its
    // tasks waits in the queue.
    auto claim = claim_single_instance(impl.context.identifier, current_process_hand_over(), [self](HandOver h) {
        self->post([self, h = std::move(h)] {
            if (self->reg->on_second_instance) self->reg->on_second_instance(*self->app, h.args, h.cwd);
        });
    });
    if (!claim) return base::make_error("single-instance guard: " + claim.error().message);
    if (claim->handed_over) {
        // The running instance has our arguments; this process ends before any window exists.
        std::fflush(nullptr);
        // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flush
        // before it.
        std::_Exit(0);
    }
    impl.single_instance = std::move(claim->guard);
    return {};
}

}  // namespace

Builder::Builder() : m_reg(std::make_shared<Registrations>()) {}

Builder& Builder::plugin_opener() {
    m_reg->order.push_back(Registration::Opener);
    return *this;
}
Builder& Builder::plugin_single_instance(SecondInstanceHandler on_second) {
    m_reg->order.push_back(Registration::SingleInstance);
    m_reg->on_second_instance = std::move(on_second);
    return *this;
}
Builder& Builder::plugin_desktop_background() {
    m_reg->order.push_back(Registration::DesktopBackground);
    return *this;
}
// A repeated call replaces the handler but adds another entry to the order; build() acts only on
// the Opener and SingleInstance entries.
Builder& Builder::invoke_handler(CommandHandler handler) {
    m_reg->order.push_back(Registration::InvokeHandler);
    m_reg->command = std::move(handler);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    m_reg->order.push_back(Registration::WindowEventHandler);
    m_reg->window_event = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHandler handler) {
    m_reg->order.push_back(Registration::Setup);
    m_reg->setup = std::move(handler);
    return *this;
}
Builder& Builder::on_engine_report(EngineReportHandler handler) {
    m_reg->engine_report = std::move(handler);
    return *this;
}
Builder& Builder::engine(std::unique_ptr<Engine> engine) {
    m_reg->engine = std::move(engine);
    return *this;
}

base::Result<std::unique_ptr<App>> Builder::build(Context context) {
    std::unique_ptr<App> app(new App());
    App::Impl& impl = *app->m_impl;
    impl.app = app.get();
    impl.context = std::move(context);
    impl.reg = m_reg;
    impl.loop_tid = win::GetCurrentThreadId();
    // Set before any step that can fail: an early return destroys the app, and ~App calls stop()
    // on this engine without a null check. The move empties the builder's pointer, so another
    // build() would get the system engine.
    impl.engine = m_reg->engine ? std::move(m_reg->engine) : make_system_engine();

    // Plugins start in the order they were registered.
    for (Registration r : m_reg->order) {
        // Just a flag, read after the loop, so the opener's place in the order makes no
        // difference.
        if (r == Registration::Opener) impl.opener = true;
        if (r != Registration::SingleInstance) continue;
        if (auto st = start_single_instance(impl); !st) return st.error();
    }

    // Comes after the plugins, so a second instance has ended before an engine starts and the
    // opener flag is final when the script is put together.
    if (auto st = impl.engine->start(impl.context, init_script(impl.context, impl.opener), impl); !st)
        return base::make_error("the web engine did not start: " + st.error().message);
    return app;
}

}  // namespace webview
