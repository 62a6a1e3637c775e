/*
 * Swaps the process clock for a virtual one around a simulated desktop and undoes both in reverse
 * order, and creates windows owned by the test process.
 */
#include "support/scenario.h"

#include "platform/win32/user32.h"

namespace fwtest {

SimDesktop::SimDesktop(win::sim::Scenario const& scenario, SimDesktopOptions options)
    : m_clock(std::make_unique<base::VirtualClock>(base::VirtualClock::Options{.auto_advance = options.auto_advance})),
      m_registered(options.register_test_thread) {
    // The clock goes in before the scenario, so whatever install starts already sees virtual time.
    base::set_clock(m_clock.get());
    if (m_registered) m_clock->thread_started();
    win::sim::install(scenario);
}

SimDesktop::~SimDesktop() {
    win::sim::reset();
    if (m_registered) m_clock->thread_ended();
    base::set_clock(nullptr);
}

win::HWND create_own_window(std::u16string const& class_name, win::RECT rect, win::LONG_PTR style,
                            win::WNDPROC proc, win::LONG_PTR ex_style) {
    // The call takes a size, not edges: left 100 and right 300 give width 200.
    return win::CreateWindowExW(static_cast<win::DWORD>(ex_style), class_name.c_str(), u"",
                                static_cast<win::DWORD>(style), rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, proc);
}

}  // namespace fwtest
