// Routing of page messages: program commands, events and framework facilities.

#include "platform/webview/app_impl.h"
#include "platform/webview/facilities.h"

namespace webview {
namespace {

// A missing key and a value of the wrong type both read as an empty string, so callers need one
// test only and a page cannot make the typed get() throw.
std::string text_field(Json const& message, char const* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Echoes the page's id unchanged so that the page can match the answer to its call: id 7 resolved
// with 3 gives kind "reply", id 7, ok true, value 3. A failure carries "error" in place of
// "value". A failed delivery is ignored.
void App::Impl::reply(std::string const& label, Json const& id, bool ok, Json value) {
    Json message = {{"kind", "reply"}, {"id", id}, {"ok", ok}};
    message[ok ? "value" : "error"] = std::move(value);
    (void)engine->deliver(label, message);
}

void App::Impl::on_page_message(std::string const& label, std::string const& origin, Json const& message) {
    // Every message with an id is answered exactly once, at once when nothing else will, so the
    // engine never keeps a call that no answer will end.
    Json const id = message.contains("id") ? message["id"] : Json();
    bool const local = origin == context.origin;
    std::string const kind = text_field(message, "kind");
    if (kind == "cmd") return route_command(label, origin, message);
    if (kind == "fw") {
        Responder responder([this, label, id](bool ok, Json value) { reply(label, id, ok, std::move(value)); });
        return handle_facility_call(*app, label, local, message, responder);
    }
    bool const event_message = kind == "emit" || kind == "listen" || kind == "unlisten";
    if (event_message) route_event_message(label, local, message);
    if (id.is_null()) return;
    if (event_message) reply(label, id, true, Json());
    else reply(label, id, false, Json("unknown message kind"));
}

void App::Impl::route_command(std::string const& label, std::string const& origin, Json const& message) {
    Json id = message.contains("id") ? message["id"] : Json();
    std::string name = text_field(message, "name");
    // Program commands are for the app's own pages in its own windows; a page of another origin
    // (a site navigated to, a frame) must not reach the host's files and settings.
    if (origin != context.origin || !is_command_window(label) || !hwnd_of(label)) {
        reply(label, id, false, Json("command refused for this page"));
        return;
    }
    Json args = message.contains("args") ? message["args"] : Json::object();
    bool posted = post([this, label, origin, id, name, args] {
        Responder responder([this, label, id](bool ok, Json value) { reply(label, id, ok, std::move(value)); });
        CommandCall call{name, args, window(label), origin, responder};
        bool taken = reg->command && reg->command(call);
        if (!taken) responder.reject("Command " + name + " not found");
    });
    if (!posted) reply(label, id, false, Json("the event loop has ended"));
}

void App::Impl::route_event_message(std::string const& label, bool local, Json const& message) {
    std::string const kind = text_field(message, "kind");
    std::string const event = text_field(message, "event");
    if (event.empty()) return;
    if (kind == "emit") {
        // Only a string target addresses one window; a target of another type is treated as absent
        // and the event goes to the whole app. The two forms are separate permissions, "emit_to"
        // and "emit", and a refused event is dropped without a reply.
        auto target = message.find("target");
        bool to_one = target != message.end() && target->is_string();
        if (!capability_allows(context.capability, "event", to_one ? "emit_to" : "emit", label, local)) return;
        Json payload = message.contains("payload") ? message["payload"] : Json();
        if (to_one) (void)app->emit_to(target->get<std::string>(), event, payload);
        else (void)app->emit(event, payload);
        return;
    }
    if (!capability_allows(context.capability, "event", kind, label, local)) return;
    // The lock covers the listener table only. The emit branch above returns before this point, so
    // events are sent without this function holding the mutex.
    std::lock_guard lock(mutex);
    if (kind == "listen") page_listeners[label].insert(event);
    else page_listeners[label].erase(event);
}

}  // namespace webview
