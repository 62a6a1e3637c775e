// Starting a system tool without a console and collecting its output, on the real kernel32.

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/real/system_headers.h"

namespace win {

namespace {

// The same text as every start failure the host reports: the system's message and the code.
base::Error os_error(::DWORD code) {
    return base::make_error(system_message(code) + " (os error " + std::to_string(code) + ")",
                            static_cast<int>(code));
}

// A handle closed when the record goes.
struct Handle {
    ::HANDLE h = nullptr;
    Handle() = default;
    Handle(Handle const&) = delete;
    Handle& operator=(Handle const&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = nullptr;
    }
};

// An anonymous pipe whose `child` end the tool inherits; ours is not inheritable.
bool make_pipe(Handle& ours, Handle& child, bool child_reads) {
    ::SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, win::TRUE};
    ::HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) return false;
    ours.h = child_reads ? w : r;
    child.h = child_reads ? r : w;
    return ::SetHandleInformation(ours.h, HANDLE_FLAG_INHERIT, 0) != 0;
}

std::string read_all(::HANDLE h) {
    std::string out;
    char buf[4096];
    ::DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

}  // namespace

base::Result<ProcessOutput> RunProcessCaptured(std::u16string const& application, std::u16string const& command_line) {
    Handle in_ours, in_child, out_ours, out_child, err_ours, err_child;
    if (!make_pipe(in_ours, in_child, true) || !make_pipe(out_ours, out_child, false) ||
        !make_pipe(err_ours, err_child, false))
        return os_error(::GetLastError());
    in_ours.reset();  // standard input: empty

    // Only the three pipe ends are inherited, whatever other handles the process holds.
    ::HANDLE inherited[3] = {in_child.h, out_child.h, err_child.h};
    ::SIZE_T attr_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<::LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        return os_error(::GetLastError());
    struct AttrListEnd {
        ::LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListEnd() { ::DeleteProcThreadAttributeList(list); }
    } attr_end{attrs};
    if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                     nullptr))
        return os_error(::GetLastError());

    ::STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_child.h;
    si.StartupInfo.hStdOutput = out_child.h;
    si.StartupInfo.hStdError = err_child.h;
    si.lpAttributeList = attrs;

    std::wstring app(application.begin(), application.end());
    std::wstring line(command_line.begin(), command_line.end());  // CreateProcessW may write into it
    ::PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, win::TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          nullptr, &si.StartupInfo, &pi))
        return os_error(::GetLastError());
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    // Our copies of the child's ends go, so the reads end when the tool does.
    in_child.reset();
    out_child.reset();
    err_child.reset();

    ProcessOutput result;
    std::thread err_reader([&] { result.stderr_bytes = read_all(err_ours.h); });
    result.stdout_bytes = read_all(out_ours.h);
    err_reader.join();
    ::WaitForSingleObject(process.h, INFINITE);
    ::DWORD code = 0;
    if (!::GetExitCodeProcess(process.h, &code)) return os_error(::GetLastError());
    result.exit_code = code;
    return result;
}

}  // namespace win
