// Known folders on the real shell32.

#include "platform/win32/real/system_headers.h"

namespace win {

HRESULT SHGetKnownFolderPath(KNOWNFOLDERID const& folder, DWORD flags, HANDLE token, LPWSTR* path) {
    // The interface names its folders by number; Documents is the only one the host asks for.
    if (folder.id != FOLDERID_Documents.id) {
        *path = nullptr;
        return E_INVALIDARG;
    }
    return ::SHGetKnownFolderPath(::FOLDERID_Documents, flags, token, reinterpret_cast<wchar_t**>(path));
}

void CoTaskMemFree(void* mem) { ::CoTaskMemFree(mem); }

}  // namespace win
