// Data protection in user scope on the real crypt32.

#include "platform/win32/real/system_headers.h"

namespace win {

using namespace win::real;

namespace {

::DATA_BLOB* sys(DATA_BLOB* b) { return reinterpret_cast<::DATA_BLOB*>(b); }
// The system does not write through its input blobs; its prototypes just lack the const.
::DATA_BLOB* sys(DATA_BLOB const* b) { return reinterpret_cast<::DATA_BLOB*>(const_cast<DATA_BLOB*>(b)); }

}  // namespace

BOOL CryptProtectData(DATA_BLOB const* in, LPCWSTR description, DATA_BLOB const* entropy, void* reserved,
                      void* prompt, DWORD flags, DATA_BLOB* out) {
    return ::CryptProtectData(sys(in), real::sys(description), sys(entropy), reserved,
                              static_cast<::CRYPTPROTECT_PROMPTSTRUCT*>(prompt), flags, sys(out));
}

BOOL CryptUnprotectData(DATA_BLOB const* in, LPWSTR* description, DATA_BLOB const* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* out) {
    return ::CryptUnprotectData(sys(in), reinterpret_cast<wchar_t**>(description), sys(entropy), reserved,
                                static_cast<::CRYPTPROTECT_PROMPTSTRUCT*>(prompt), flags, sys(out));
}

void* LocalFree(void* mem) { return ::LocalFree(mem); }

}  // namespace win
