// Thread message queues of the simulated desktop: posting, the GetMessageW loop, sends with
// time-outs and hung threads, and window changes carried out on the window's own thread.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/thread.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"
#include "support/scenario.h"

namespace {

using namespace win;
using fwtest::SimDesktop;

// What a window procedure saw, and on which thread.
struct Seen {
    UINT message;
    DWORD thread;
};
std::mutex s_seen_mutex;
std::vector<Seen> s_seen;

LRESULT recording_proc(HWND, UINT msg, WPARAM, LPARAM) {
    std::lock_guard g(s_seen_mutex);
    s_seen.push_back(Seen{msg, GetCurrentThreadId()});
    return msg == WM_APP ? 42 : 0;
}

std::vector<Seen> take_seen() {
    std::lock_guard g(s_seen_mutex);
    auto out = s_seen;
    s_seen.clear();
    return out;
}

// A message loop on its own clock-registered thread, owning one window, as the framework's
// event loop does.
class LoopThread {
public:
    explicit LoopThread(WNDPROC proc = recording_proc) {
        m_thread = std::thread([this, proc] {
            base::ClockThreadScope scope;
            m_hwnd = fwtest::create_own_window(u"Finwhirl_WebView", RECT{0, 0, 800, 600}, WS_POPUP, proc);
            m_tid = GetCurrentThreadId();
            MSG msg;
            // The first GetMessageW makes the thread a pumping one; only then is it "ready".
            PostThreadMessageW(m_tid, WM_APP + 7, 0, 0);
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.message == WM_APP + 7) m_ready = true;
                if (msg.message == WM_APP + 1) m_posted.fetch_add(1);
                if (msg.message == WM_APP + 3) base::sleep_ms(static_cast<std::uint64_t>(msg.lParam));  // a stalled loop
                DispatchMessageW(&msg);
            }
            m_exit_code = static_cast<int>(msg.wParam);
        });
        while (!m_ready) std::this_thread::yield();
    }
    ~LoopThread() {
        if (m_thread.joinable()) {
            PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    HWND hwnd() const { return m_hwnd; }
    DWORD tid() const { return m_tid; }
    int posted() const { return m_posted.load(); }
    int quit_and_join() {
        PostThreadMessageW(m_tid, WM_QUIT, 7, 0);
        m_thread.join();
        return m_exit_code;
    }

private:
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_posted{0};
    HWND m_hwnd = nullptr;
    DWORD m_tid = 0;
    int m_exit_code = -1;
    std::thread m_thread;
};

TEST(SimMessages, PostThreadMessageNeedsAQueue) {
    SimDesktop desk(sim::Scenario::noshell());
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    LoopThread loop;
    EXPECT_TRUE(PostThreadMessageW(loop.tid(), WM_APP + 1, 0, 0));
    EXPECT_EQ(loop.quit_and_join(), 7);
    EXPECT_EQ(loop.posted(), 1);
}

// PostQuitMessage ends the loop only once the messages posted before it are taken.
TEST(SimMessages, QuitComesAfterPendingMessages) {
    SimDesktop desk(sim::Scenario::noshell());
    HWND w = fwtest::create_own_window(u"W", RECT{0, 0, 1, 1}, WS_POPUP, recording_proc);
    PostMessageW(w, WM_APP + 2, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_APP + 2u);
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(w);
}

// A message sent to another thread's window runs on that thread, inside its GetMessageW.
TEST(SimMessages, SendRunsOnTheOwnerThread) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread loop;
    take_seen();
    EXPECT_EQ(SendMessageW(loop.hwnd(), WM_APP, 0, 0), 42);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(loop.hwnd(), WM_APP, 0, 0, SMTO_ABORTIFHUNG, 400, &result));
    EXPECT_EQ(result, 42u);
    auto seen = take_seen();
    ASSERT_EQ(seen.size(), 2u);
    for (auto const& s : seen) EXPECT_EQ(s.thread, loop.tid());
}

// Two loops whose procedures send to each other while answering: each answers the other's
// message while it waits for its own reply, as on Windows.
std::atomic<HWND> s_first{nullptr}, s_second{nullptr};
LRESULT relay_proc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_APP + 5 && hwnd == s_first) return SendMessageW(s_second, WM_APP + 6, 0, 0) + 1;
    if (msg == WM_APP + 6 && hwnd == s_second) return SendMessageW(s_first, WM_APP + 7, 0, 0) + 10;
    if (msg == WM_APP + 7) return 100;
    return 0;
}

TEST(SimMessages, MutualSendsDoNotDeadlock) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread first(relay_proc), second(relay_proc);
    s_first = first.hwnd();
    s_second = second.hwnd();
    EXPECT_EQ(SendMessageW(first.hwnd(), WM_APP + 5, 0, 0), 111);
}

// A hung thread: SMTO_ABORTIFHUNG fails at once; a plain time-out waits exactly its time.
TEST(SimMessages, HungThreadAndTimeOut) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread loop;
    sim::set_thread_hung(loop.tid(), true);
    auto t0 = base::now_ms();
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_FALSE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1200, &result));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(base::now_ms(), t0);
    EXPECT_EQ(result, 99u);
    // The test's own thread is not registered with the clock, so it waits on virtual time.
    EXPECT_FALSE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_NORMAL, 400, &result));
    EXPECT_EQ(base::now_ms(), t0 + 400);
    sim::set_thread_hung(loop.tid(), false);
    EXPECT_TRUE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 400, &result));
}

// A loop that stops pumping becomes hung after 5 s of clock time: before that a send waits (and
// times out), after it SMTO_ABORTIFHUNG gives up at once; a window change waits for the loop.
TEST(SimMessages, StalledLoopBecomesHung) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread loop;
    auto t0 = base::now_ms();
    ASSERT_TRUE(PostThreadMessageW(loop.tid(), WM_APP + 3, 0, 6000));
    DWORD_PTR r = 0;
    EXPECT_FALSE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 400, &r));
    EXPECT_EQ(base::now_ms(), t0 + 400);
    base::sleep_ms(4700);
    EXPECT_FALSE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 400, &r));
    EXPECT_EQ(base::now_ms(), t0 + 5100);  // hung: no wait at all
    // SetWindowPos on the stalled loop's window completes once the loop pumps again.
    EXPECT_TRUE(SetWindowPos(loop.hwnd(), HWND_TOP, 1, 2, 3, 4, SWP_NOACTIVATE));
    EXPECT_EQ(base::now_ms(), t0 + 6000);
    EXPECT_TRUE(SendMessageTimeoutW(loop.hwnd(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 400, &r));
    take_seen();
}

// GetWindowTextW of a window of this process is answered by the window's thread: a stalled loop
// makes the caller wait for it.
TEST(SimMessages, WindowTextWaitsForTheOwner) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread loop;
    auto t0 = base::now_ms();
    ASSERT_TRUE(PostThreadMessageW(loop.tid(), WM_APP + 3, 0, 1500));
    WCHAR buf[16] = {u'x'};
    EXPECT_EQ(GetWindowTextW(loop.hwnd(), buf, 16), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(base::now_ms(), t0 + 1500);
}

// Changing another thread's window runs on that thread and tells its procedure.
TEST(SimMessages, CrossThreadWindowChangesRunOnOwner) {
    SimDesktop desk(sim::Scenario::noshell());
    LoopThread loop;
    take_seen();
    ASSERT_TRUE(SetWindowPos(loop.hwnd(), HWND_TOP, -8, -8, 1936, 1096, SWP_SHOWWINDOW | SWP_NOACTIVATE));
    auto seen = take_seen();
    std::vector<UINT> messages;
    for (auto const& s : seen) {
        EXPECT_EQ(s.thread, loop.tid());
        messages.push_back(s.message);
    }
    EXPECT_EQ(messages, (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    // The same place again changes nothing and tells nothing.
    ASSERT_TRUE(SetWindowPos(loop.hwnd(), HWND_TOP, -8, -8, 1936, 1096, SWP_SHOWWINDOW | SWP_NOACTIVATE));
    EXPECT_TRUE(take_seen().empty());
    // Activation moves the focus.
    ASSERT_TRUE(SetForegroundWindow(loop.hwnd()));
    seen = take_seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_SETFOCUS);
    EXPECT_EQ(GetForegroundWindow(), loop.hwnd());
}

// A procedure that passes what it does not handle to DefWindowProcW gets the system's handling:
// the title for WM_GETTEXT; one that does not answers nothing.
TEST(SimMessages, DefaultHandlingAnswersWhatTheProcedurePassesOn) {
    SimDesktop desk(sim::Scenario::noshell());
    struct Row {
        WNDPROC proc;
        int expected;
    } const rows[] = {
        {[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); }, 5},
        {[](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, 0},
    };
    for (auto const& r : rows) {
        HWND hwnd = CreateWindowExW(0, u"FinwhirlTest", u"title", WS_POPUP, 0, 0, 10, 10, nullptr, r.proc);
        ASSERT_NE(hwnd, nullptr);
        WCHAR buf[16] = {};
        EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buf)), r.expected);
        EXPECT_EQ(std::u16string(buf), std::u16string(u"title", static_cast<std::size_t>(r.expected)));
        DestroyWindow(hwnd);
    }
}

// GetWindowTextW copies at most max_count - 1 units.
TEST(SimMessages, WindowTextIsTruncated) {
    SimDesktop desk(sim::Scenario::noshell());
    sim::WindowDesc desc;
    desc.title = u"Editor - notes.txt";
    HWND foreign = sim::add_window(desc);
    WCHAR buf[8] = {};
    EXPECT_EQ(GetWindowTextW(foreign, buf, 8), 7);
    EXPECT_EQ(std::u16string(buf), u"Editor ");
    // Another program's title is read without asking it, hung or not.
    sim::set_thread_hung(GetWindowThreadProcessId(foreign, nullptr), true);
    EXPECT_EQ(GetWindowTextW(foreign, buf, 8), 7);
}

}  // namespace
