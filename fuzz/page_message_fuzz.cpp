// The page-message boundary on arbitrary bytes: the binding's payload read as the engine reads it,
// then a command's arguments read as the dispatcher's readers read them. Nothing crashes, an
// accepted message is an object whose id is an integer, a refused one is named, and every
// argument reader either answers a value or rejects the call.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/webview/page_message.h"
#include "src/common/command_args.h"

namespace {

// A fresh call per reader: a call is answered at most once.
webview::CommandCall call_with(webview::Json const& args) {
    webview::CommandCall call;
    call.name = "fuzz";
    call.args = args;
    call.responder = webview::Responder([](bool, webview::Json) {});
    return call;
}

template <typename Read>
void check_reader(webview::Json const& args, char const* key, Read read) {
    webview::CommandCall call = call_with(args);
    if (!read(call, key) && !call.responder.answered()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    webview::PageMessageRead read = webview::read_page_message(text);
    if (!read.message) {
        if (read.error.empty()) std::abort();
        return 0;
    }
    webview::Json const& message = *read.message;
    if (!message.is_object()) std::abort();
    if (message.contains("id") && (!read.id || message["id"] != *read.id)) std::abort();
    (void)message.dump(-1, ' ', true, webview::Json::error_handler_t::replace);  // as replies and events are written

    webview::Json const args = message.contains("args") ? message["args"] : webview::Json::object();
    std::vector<std::string> keys = {"key"};
    if (args.is_object())
        for (auto const& [key, value] : args.items()) keys.push_back(key);
    for (auto const& key : keys) {
        check_reader(args, key.c_str(), common::arg_text);
        check_reader(args, key.c_str(), common::arg_bool);
        check_reader(args, key.c_str(), common::arg_u32);
        check_reader(args, key.c_str(), common::arg_text_list);
    }
    return 0;
}
