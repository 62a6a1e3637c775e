/*
 * Answers two page commands about the debug log: one resolves with the log's path as sanitized
 * text, the other has the app reveal that path and rejects with a "reveal: " message when it
 * cannot.
 */
#include "src/shell/log_commands.h"

#include <filesystem>

#include "platform/base/text.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"

namespace shell {
namespace fs = std::filesystem;

void cmd_log_path(webview::CommandCall& call) {
    call.responder.resolve(webview::Json(base::sanitize_utf8(common::log_file_path().string())));
}

void cmd_log_open(webview::CommandCall& call) {
    fs::path const path = common::log_file_path();
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) fs::create_directories(common::log_dir(), ec);  // the log itself is not created here
    // A success clears ec, so an earlier status or directory error does not cause the rejection
    // below.
    fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        call.responder.reject("reveal: " + ec.message());
        return;
    }
    if (auto st = call.window.app().reveal_path(absolute.string()); !st) {
        call.responder.reject("reveal: " + st.error().message);
        return;
    }
    call.responder.resolve(nullptr);
}

}  // namespace shell
