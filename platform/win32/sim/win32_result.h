#pragma once
// Results inside the simulated desktop and the one boundary that turns them into a Win32 answer.
//
// Internal functions return a Result whose error code is the Win32 error the call reports; the
// public win:: wrappers hand it to win32_value / win32_bool, the only places in the window calls
// that set the thread's last error. Because the wrappers call them after the internal function
// returned, the desktop lock is always dropped by then, and no caller unlocks by hand.

#include <utility>

#include "platform/base/result.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/types.h"

namespace win::sim::detail {

template <typename T>
using Result = base::Result<T>;
using Status = base::Status;

// A failure that reports `code` as the last error.
inline base::Error win32_error(DWORD code) { return base::Error{static_cast<int>(code), {}}; }

// Only whether `r` failed, and how.
template <typename T>
Status status_of(Result<T> const& r) {
    if (r) return {};
    return r.error();
}

// The value of `r`, or `failed` with the last error set from it.
template <typename T>
T win32_value(Result<T> r, T failed = T{}) {
    if (r) return *std::move(r);
    win::SetLastError(static_cast<DWORD>(r.error().code));
    return failed;
}

// `failed` with the last error set to `code`: an argument check before any table is read.
template <typename T>
T win32_fail(DWORD code, T failed) {
    win::SetLastError(code);
    return failed;
}

// TRUE, or FALSE with the last error set.
inline BOOL win32_bool(Status const& s) {
    if (s) return TRUE;
    win::SetLastError(static_cast<DWORD>(s.error().code));
    return FALSE;
}

// TRUE with the value of `r` in `*out`, or FALSE with the last error set and `*out` untouched.
template <typename T>
BOOL win32_bool(Result<T> r, T* out) {
    if (!r) return win32_bool(r.error());
    *out = *std::move(r);
    return TRUE;
}

}  // namespace win::sim::detail
