// Version and processor queries on the real ntdll and kernel32.

#include "platform/win32/real/system_headers.h"

namespace win {

NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info) {
    // ntdll exports it without an import library entry in mingw-w64; it answers the true version,
    // where GetVersionEx answers what the program's manifest declares.
    using Fn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    static Fn const fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (fn == nullptr) return STATUS_UNSUCCESSFUL;
    return fn(info);
}

void GetSystemInfo(SYSTEM_INFO* info) {
    ::SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    info->dwNumberOfProcessors = si.dwNumberOfProcessors;
}

BOOL GetLogicalProcessorInformationEx(int relation, BYTE* buffer, DWORD* length) {
    return ::GetLogicalProcessorInformationEx(static_cast<::LOGICAL_PROCESSOR_RELATIONSHIP>(relation),
                                              reinterpret_cast<::SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer),
                                              reinterpret_cast<::DWORD*>(length));
}

}  // namespace win
