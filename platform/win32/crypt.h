#pragma once
// Data protection (crypt32) in user scope: CryptProtectData / CryptUnprotectData.
// Output blobs are freed with LocalFree.

#include "platform/win32/types.h"

namespace win {

BOOL CryptProtectData(DATA_BLOB const* in, LPCWSTR description, DATA_BLOB const* entropy, void* reserved,
                      void* prompt, DWORD flags, DATA_BLOB* out);
BOOL CryptUnprotectData(DATA_BLOB const* in, LPWSTR* description, DATA_BLOB const* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* out);
void* LocalFree(void* mem);

}  // namespace win
