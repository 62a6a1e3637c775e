/*
 * Turns Windows error codes into one-line UTF-8 texts and recognises the codes for a missing file.
 */
#include "platform/base/os_error.h"

#include <windows.h>

#include <string>

#include "platform/base/text.h"

namespace base {

std::string os_error_text(int code) {
    wchar_t* buffer = nullptr;
    ::DWORD const n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<::DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Codes the system has no text for still get a message.
    std::u16string text = n && buffer ? std::u16string(reinterpret_cast<char16_t const*>(buffer), n) : u"Unknown error";
    if (buffer) ::LocalFree(buffer);
    // The system's texts end with a line break; the error text is one line.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    // Passes code and trimmed text to the two-argument overload, which forms the result.
    return os_error_text(code, to_utf8(text));
}

bool is_not_found(Error const& e) {
    // Windows reports a missing folder along the path separately from a missing file.
    return e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND;
}

}  // namespace base
