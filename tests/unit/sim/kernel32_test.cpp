// The simulated system calls the shell relies on: environment, paths, time, errors and threads.

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/base/virtual_clock.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"
#include "platform/win32/sim/system_knobs.h"
#include "tests/support/temp_home.h"

namespace {

// GetEnvironmentVariableW: length copied, size needed, or 0 with a last error telling unset
// from empty; ill-formed bytes stay ill-formed (lone surrogates).
TEST(Kernel32, GetEnvironmentVariableW) {
    fwtest::TempHome home;
    home.set("FW_T_SET", "abc");
    home.set("FW_T_EMPTY", "");
    home.set("FW_T_BAD", "a\xff");
    home.set("FW_T_UNSET", std::nullopt);
    struct Row {
        char16_t const* name;
        win::DWORD size;
        win::DWORD result;
        win::DWORD error;  // checked when the result is 0
        std::u16string text;
    } const rows[] = {
        {u"FW_T_SET", 16, 3, 0, u"abc"},
        {u"FW_T_SET", 3, 4, 0, u""},  // too small: the size with the terminator
        {u"FW_T_EMPTY", 16, 0, win::ERROR_SUCCESS, u""},
        {u"FW_T_UNSET", 16, 0, win::ERROR_ENVVAR_NOT_FOUND, u""},
        {u"FW_T_BAD", 16, 2, 0, std::u16string{u'a', char16_t(0xDCFF)}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size);
        win::WCHAR buf[16] = {};
        // The marker value shows that the call itself writes the last error: the empty variable
        // must set it to ERROR_SUCCESS, and a leftover 12345 would fail that row.
        win::SetLastError(12345);
        win::DWORD got = win::GetEnvironmentVariableW(r.name, buf, r.size);
        EXPECT_EQ(got, r.result);
        // The result has three cases. Zero is explained by the last error, a value below the size
        // is the length copied, and a larger one is the size needed. "abc" with size 3 gives 4, so
        // neither branch runs and the buffer is not looked at.
        if (got == 0) {
            EXPECT_EQ(win::GetLastError(), r.error);
        } else if (got < r.size) {
            EXPECT_EQ(std::u16string(buf, got), r.text);
        }
    }
}

TEST(Kernel32, TempPathEndsWithSeparator) {
    fwtest::TempHome home;
    win::WCHAR buf[260];
    win::DWORD n = win::GetTempPathW(260, buf);
    // Stops here on an empty result, because back() on an empty string is undefined.
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::u16string(buf, n).back(), u'/');
    // Without TMPDIR the path falls back to "/tmp/", which is 5 units. The 2-unit buffer further
    // down cannot hold it, so that call returns 6, counting the terminator.
    home.set("TMPDIR", std::nullopt);
    n = win::GetTempPathW(260, buf);
    EXPECT_EQ(std::u16string(buf, n), u"/tmp/");
    EXPECT_EQ(win::GetTempPathW(2, buf), 6u);  // the size needed
}

TEST(Kernel32, ModuleFileNameIsTheExecutable) {
    win::WCHAR buf[1024];
    win::DWORD n = win::GetModuleFileNameW(nullptr, buf, 1024);
    ASSERT_GT(n, 0u);
    // This ties the test to the name of its binary: a build that renames the executable must keep
    // "unit_sim" somewhere in the path.
    EXPECT_NE(std::u16string(buf, n).find(u"unit_sim"), std::u16string::npos);
    // Truncated to the buffer, terminated, with the buffer's size as the result.
    win::WCHAR small[4];
    EXPECT_EQ(win::GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
}

TEST(Kernel32, TimeFollowsTheProcessClock) {
    base::VirtualClock::Options opt;
    opt.start_ms = 5000;
    opt.start_unix_ns = 0;  // 1970-01-01T00:00:00Z
    // With automatic advance off, the expected times can be exact: 5000 ms at the start, then 6500
    // ms after the explicit step of 1500.
    opt.auto_advance = false;
    base::VirtualClock clock(opt);
    // The process clock now points at a local object, so it has to be reset before this function
    // returns. The checks in between are EXPECTs, which do not leave the test early and skip that
    // reset.
    base::set_clock(&clock);
    EXPECT_EQ(win::GetTickCount64(), 5000u);
    clock.advance(1500);
    EXPECT_EQ(win::GetTickCount64(), 6500u);
    win::FILETIME ft;
    win::GetSystemTimePreciseAsFileTime(&ft);
    // 1970 in FILETIME's 100 ns units since 1601, plus the 1.5 s that passed.
    std::uint64_t ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    // 1500 ms are 15,000,000 units of 100 ns. The high half was widened to 64 bits before the
    // shift, which would otherwise lose it.
    EXPECT_EQ(ticks, 116'444'736'000'000'000ULL + 15'000'000ULL);
    base::set_clock(nullptr);
}

TEST(Kernel32, LastErrorIsPerThread) {
    win::SetLastError(5);
    // Starts at 99 so that reading 0 later proves the new thread stored its own, still untouched,
    // last error. The join comes before the load, and the 7 set over there must not replace the 5
    // here.
    std::atomic<win::DWORD> other{99};
    std::thread([&] {
        other = win::GetLastError();
        win::SetLastError(7);
    }).join();
    EXPECT_EQ(other.load(), 0u);
    EXPECT_EQ(win::GetLastError(), 5u);
    EXPECT_EQ(win::system_message(win::ERROR_ACCESS_DENIED), "Access is denied.");
    EXPECT_EQ(win::system_message(0xDEAD), "Unknown error (0xDEAD)");
}

// CreateThread reserves the stack it is asked for and reports the new thread's id.
TEST(Kernel32, CreateThreadWithReservedStack) {
    // Shared between the test and the new thread, and living on the test's stack, so the test must
    // not return before the thread has finished with it.
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::size_t stack = 0;
        win::DWORD tid = 0;
    } seen;
    // The lambda captures nothing, which lets it convert to a plain function pointer; its state
    // arrives through the void pointer instead.
    auto body = [](void* p) -> win::DWORD {
        auto* s = static_cast<Seen*>(p);
        pthread_attr_t attr;
        // Asks for the attributes of the running thread, so the size is the one it really got. The
        // attribute object has to be destroyed after use.
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        std::lock_guard lock(s->m);
        s->stack = size;
        s->tid = win::GetCurrentThreadId();
        s->done = true;
        // Notifying with the mutex still held keeps the waiter from going on, and destroying the
        // condition variable, while this call is running.
        s->cv.notify_all();
        return 0;
    };
    win::DWORD tid = 0;
    win::HANDLE h = win::CreateThread(nullptr, 8 * 1024 * 1024, body, &seen, win::STACK_SIZE_PARAM_IS_A_RESERVATION, &tid);
    ASSERT_NE(h, nullptr);
    {
        std::unique_lock lock(seen.m);
        // The predicate covers a thread that finishes before the wait begins, as well as spurious
        // wake-ups.
        seen.cv.wait(lock, [&] { return seen.done; });
    }
    // At least, not exactly, 8 MiB: the system may round a stack size up.
    EXPECT_GE(seen.stack, 8u * 1024 * 1024);
    EXPECT_EQ(seen.tid, tid);
    EXPECT_NE(tid, win::GetCurrentThreadId());
    EXPECT_TRUE(win::CloseHandle(h));
    EXPECT_FALSE(win::CloseHandle(h));  // closed already
}

TEST(Shell32, KnownFolderKnob) {
    fwtest::TempHome home;
    struct Row {
        win::sim::KnownFolderMode mode;
        win::HRESULT hr;
        std::u16string path;
    } const rows[] = {
        {win::sim::KnownFolderMode::Normal, win::S_OK, std::u16string(home.documents().u16string())},
        {win::sim::KnownFolderMode::Empty, win::S_OK, u""},
        {win::sim::KnownFolderMode::Fail, win::E_FAIL, u""},
    };
    for (auto const& r : rows) {
        // Each mode has its own outcome: Normal gives the folder, Empty succeeds with a non-null
        // but empty string, and Fail returns E_FAIL and leaves the pointer null.
        win::sim::set_documents_folder_mode(r.mode);
        win::LPWSTR path = nullptr;
        EXPECT_EQ(win::SHGetKnownFolderPath(win::FOLDERID_Documents, 0, nullptr, &path), r.hr);
        if (r.hr == win::S_OK) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(std::u16string(path), r.path);
        } else {
            EXPECT_EQ(path, nullptr);
        }
        // Runs for the failed row too, since freeing a null pointer does nothing.
        win::CoTaskMemFree(path);
    }
    // The last row leaves the mode at Fail, which would otherwise carry over into later tests.
    win::sim::set_documents_folder_mode(win::sim::KnownFolderMode::Normal);
}

}  // namespace
