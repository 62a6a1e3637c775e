#include "platform/webview/page_api.h"

#include "platform/webview/page_scripts.h"

namespace webview {
namespace {

std::string text_of(std::span<std::uint8_t const> bytes) {
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

std::string with_binding(std::string text) {
    std::string const quoted = nlohmann::json(std::string(page_binding_name)).dump();
    std::string const marker = "BINDING";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + quoted.size()))
        text.replace(at, marker.size(), quoted);
    return text;
}

}  // namespace

std::string const& page_object_script() {
    static std::string const script = with_binding(text_of(carried_page_object()));
    return script;
}

std::string const& opener_click_script() {
    static std::string const script = text_of(carried_opener_click());
    return script;
}

// For the label main this gives window.__finwhirlLabel = "main"; and a line break. The label is
// written as a JSON string, so quotes or backslashes in it cannot end the literal early. Non-ASCII
// characters are escaped, and invalid UTF-8 is replaced instead of making dump throw.
std::string page_label_script(std::string const& label) {
    return "window.__finwhirlLabel = " + nlohmann::json(label).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           ";\n";
}

// Makes one expression that hands a message to the page object's receive function. The message
// becomes an object literal, not a string, so the page has nothing to parse.
std::string page_receive_expression(Json const& message) {
    // ASCII-only JSON is a valid script literal whatever the message holds.
    std::string const literal = message.dump(-1, ' ', true, Json::error_handler_t::replace);
    // The test for the object makes this a no-op in a page where the page object has not been
    // installed, instead of a script error. Wrapping it in a function keeps o out of the page's
    // globals.
    return "(() => { const o = window.__FINWHIRL__; if (o) o.__receive(" + literal + "); })()";
}

}  // namespace webview
