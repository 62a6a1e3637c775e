#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "platform/base/text.h"
#include "platform/webview/opener.h"

namespace webview::detail {

base::Status start_opener(std::string const& target) {
    std::u16string wide = base::to_utf16(target);
    // The system's handler for the address (or Explorer for a folder); nothing goes through a shell.
    auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", reinterpret_cast<wchar_t const*>(wide.c_str()),
                                                       nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors (ERROR_FILE_NOT_FOUND, SE_ERR_NOASSOC and the like).
    if (rc <= 32)
        return base::make_error("cannot open " + target + " (ShellExecuteW " + std::to_string(rc) + ")",
                                static_cast<int>(rc));
    return {};
}

}  // namespace webview::detail
