/*
 * Detects Wine and supplies the text a test prints when it skips. The checks in system_test.cpp
 * call under_wine() together with a look at the tool's actual output, and stream reason() into
 * GTEST_SKIP only when both point to the limit. Neither function keeps state, so they can be
 * called in any order.
 */
#include "wine/support/wine_limits.h"

#include <windows.h>

namespace wine_test {

// ntdll.dll is mapped into every Windows process, so GetModuleHandleW finds it without loading it
// and there is no reference to release.
bool under_wine() {
    // Wine's ntdll exports its own version query; Windows' does not.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Returns string literals, so the caller never frees them. Without a default case, a compiler that
// checks enum switches can point out a limit added without its text.
char const* reason(WineLimit limit) {
    switch (limit) {
    case WineLimit::WhoamiSid: return "Wine's whoami.exe prints only DOMAIN\\user and ignores /user /fo csv /nh";
    case WineLimit::IcaclsGrant: return "Wine's icacls.exe is a stub: exit 0, no output, no change to the file";
    case WineLimit::DwmCloaking: return "Wine's dwmapi has no composition, so no window is ever cloaked";
    case WineLimit::CursorUnderHook:
        return "under Wine 8 and Xvfb, a SendInput move that passes a low-level hook of this process "
               "reaches the hook but leaves GetCursorPos where it was";
    case WineLimit::ForeignChildPaint:
        return "Wine 8 (X11) draws a child window whose top-level window belongs to another process into "
               "nothing on screen: GDI succeeds, GetPixel still reads the parent's pixels";
    case WineLimit::FileSecurity:
        return "Wine 8 keeps no security descriptor for a file: it derives one (SYSTEM and the owner, "
               "not protected) from the Unix mode, so a protected owner-only DACL given at creation does not read back";
    case WineLimit::ShellWinD:
        return "Wine has no shell that takes Win+D: keybd_event reaches the key state but minimises nothing, "
               "so show desktop's direct minimising of the windows that resisted does all the work";
    case WineLimit::TestCaTrust:
        return "Wine 8's chain engine takes its trusted roots from the Unix system's CA files, not from the Root "
               "store: a test CA added there leaves the chain partial, so WinHTTP refuses a local TLS server "
               "(ERROR_WINHTTP_SECURE_INVALID_CA) and HTTPS is tested on Linux only";
    }
    // Reached only by a value outside the enumerators; an empty string can still be streamed, a
    // null pointer could not.
    return "";
}

}  // namespace wine_test
