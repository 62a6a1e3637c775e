/*
 * Starts detached, named threads. start_thread packs the name and body into a heap object and
 * hands its pointer to CreateThread; thread_main takes ownership and does the per-thread
 * preparation before it calls the body. A true result means just that the thread was created, as
 * nothing here reports the body's end.
 */
#include "platform/base/thread.h"

#include <windows.h>

#include <memory>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"
#include "platform/base/text.h"

namespace base {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

// Names the thread for debuggers. SetThreadDescription (Windows 10 1607) is looked up, as
// mingw-w64's import library may lack it.
void name_thread(std::string const& name) {
    using Fn = ::HRESULT(WINAPI*)(::HANDLE, wchar_t const*);
    static Fn const fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (fn == nullptr) return;
    std::u16string wide = to_utf16(name);
    fn(::GetCurrentThread(), reinterpret_cast<wchar_t const*>(wide.c_str()));
}

::DWORD WINAPI thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    name_thread(start->name);
    prepare_thread_for_faults();
    ClockThreadScope scope;
    start->body();
    return 0;
}

}  // namespace

// A stack_bytes of 0 takes the executable's default; another value sets the reserved size, not the
// committed one.
bool start_thread(std::string const& name, std::size_t stack_bytes, std::function<void()> body) {
    auto* start = new Start{name, std::move(body)};
    ::HANDLE h = ::CreateThread(nullptr, stack_bytes, thread_main, start,
                                stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (h == nullptr) {
        // No thread took ownership, so the object is freed here; after a success thread_main's
        // unique_ptr frees it.
        delete start;
        return false;
    }
    ::CloseHandle(h);  // detached: the thread runs on without it
    return true;
}

}  // namespace base
