/*
 * Delivers at most one answer per request: resolve and reject race on one atomic flag in the
 * state, and whichever sets it first calls the deliver function.
 */
#include <atomic>

#include "platform/webview/app.h"

namespace webview {

struct Responder::State {
    std::function<void(bool ok, Json value)> deliver;
    std::atomic<bool> answered{false};
};

Responder::Responder(std::function<void(bool ok, Json value)> deliver) : m_state(std::make_shared<State>()) {
    m_state->deliver = std::move(deliver);
}

void Responder::resolve(Json value) {
    // The exchange tests and sets the flag in one step, so two threads cannot both pass. A
    // responder without state ignores the call.
    if (!m_state || m_state->answered.exchange(true)) return;  // a command is answered once
    if (m_state->deliver) m_state->deliver(true, std::move(value));
}

void Responder::reject(std::string const& text) {
    if (!m_state || m_state->answered.exchange(true)) return;
    if (m_state->deliver) m_state->deliver(false, Json(text));
}

bool Responder::answered() const { return m_state && m_state->answered.load(); }

}  // namespace webview
