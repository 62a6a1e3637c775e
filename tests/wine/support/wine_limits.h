#pragma once
// What Wine cannot carry, listed in one place with the reason (docs/win32-sim-vs-wine.md lists
// the rest, which no test here tries). A test that meets one of these
// under Wine reports it as skipped with that reason; on Windows the same test runs in full.

namespace wine_test {

enum class WineLimit {
    WhoamiSid,      // whoami.exe prints only DOMAIN\user, whatever its options
    IcaclsGrant,    // icacls.exe accepts every command, prints nothing and changes nothing
    DwmCloaking,    // DwmGetWindowAttribute has no cloaking state to report
    CursorUnderHook,    // injected moves reach the hook, but the cursor stays while the hook is in
    ForeignChildPaint,  // a window inside another process's window paints nowhere on screen, so
                        // the self-check (in finwhirl.exe and called directly) concludes "not
                        // painted" on the scripted shell
    FileSecurity,       // a file's security descriptor is derived from its Unix mode
    ShellWinD,          // no shell takes Win+D, so only the direct minimising shows the desktop
    TestCaTrust,        // a CA added to the Root store anchors no chain, so no local HTTPS server is trusted
};

bool under_wine();
// The reason text for `limit`.
char const* reason(WineLimit limit);

}  // namespace wine_test
