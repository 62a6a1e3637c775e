// The event bus: events to the pages that listen for them and to the host's listeners.

#include "platform/webview/app_impl.h"

namespace webview {

// On the loop thread the task runs inside the call, so its effects are visible when this returns.
// From any other thread an empty status only means the task was queued. Once the loop has ended
// on_loop_thread() is false everywhere, so every caller ends at post(), which refuses.
base::Status App::Impl::on_loop_or_post(std::function<void()> task) {
    if (on_loop_thread()) {
        task();
        return {};
    }
    if (!post(std::move(task))) return base::make_error(std::string(loop_ended_text));
    return {};
}

base::Status App::emit(std::string const& event, Json const& payload) {
    Impl* impl = m_impl.get();
    return impl->on_loop_or_post([impl, event, payload] {
        std::vector<std::string> labels;
        {
            // The labels are copied first because deliver_event takes this same mutex for each of
            // them.
            std::lock_guard lock(impl->mutex);
            for (auto const& [label, w] : impl->windows) labels.push_back(label);
        }
        for (auto const& label : labels) impl->deliver_event(label, event, payload);
        impl->deliver_to_host(event, payload);
    });
}

// The label narrows only the pages: host listeners hear a targeted event as well, and are not told
// its target. A page that does not listen is no error.
base::Status App::emit_to(std::string const& label, std::string const& event, Json const& payload) {
    Impl* impl = m_impl.get();
    return impl->on_loop_or_post([impl, label, event, payload] {
        impl->deliver_event(label, event, payload);
        impl->deliver_to_host(event, payload);
    });
}

void App::listen(std::string const& event, std::function<void(Json const&)> handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->host_listeners.emplace_back(event, std::move(handler));
}

void App::Impl::deliver_event(std::string const& label, std::string const& event, Json const& payload) {
    {
        std::lock_guard lock(mutex);
        auto it = page_listeners.find(label);
        if (it == page_listeners.end() || !it->second.contains(event)) return;  // the page does not listen
    }
    (void)engine->deliver(label, Json{{"kind", "event"}, {"event", event}, {"payload", payload}});
}

void App::Impl::deliver_to_host(std::string const& event, Json const& payload) {
    std::vector<std::function<void(Json const&)>> handlers;
    {
        // Handlers are copied out and called without the mutex, so one may itself call listen() or
        // emit(). A handler added during delivery first hears the next event.
        std::lock_guard lock(mutex);
        for (auto const& [name, handler] : host_listeners) {
            if (name == event) handlers.push_back(handler);
        }
    }
    for (auto const& h : handlers) h(payload);
}

void App::Impl::on_page_loaded(std::string const& label, std::string const&) {
    // A new document starts without listeners; the old page's registrations went with it.
    std::lock_guard lock(mutex);
    page_listeners.erase(label);
}

}  // namespace webview
