#pragma once
// Shell folders and the file manager (shell32, ole32).

#include "platform/win32/types.h"

namespace win {

struct KNOWNFOLDERID {
    int id;
};
inline constexpr KNOWNFOLDERID FOLDERID_Documents{1};

// On success `*path` holds a path that the caller frees with CoTaskMemFree.
HRESULT SHGetKnownFolderPath(KNOWNFOLDERID const& folder, DWORD flags, HANDLE token, LPWSTR* path);
void CoTaskMemFree(void* mem);

}  // namespace win
