#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>

#include "platform/base/text.h"
#include "platform/webview/opener.h"

namespace webview::detail {

base::Status start_opener(std::string const& target) {
    std::u16string wide = base::to_utf16(target);
    // Handlers may be shell extensions, which need COM on the calling thread (in any mode).
    HRESULT const com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The system's handler for the address (or Explorer for a folder); no command interpreter.
    auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", reinterpret_cast<wchar_t const*>(wide.c_str()),
                                                       nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    // Values up to 32 are errors (ERROR_FILE_NOT_FOUND, SE_ERR_NOASSOC and the like).
    if (rc <= 32)
        return base::make_error("ShellExecuteW cannot open it (" + std::to_string(rc) + ")", static_cast<int>(rc));
    return {};
}

}  // namespace webview::detail
