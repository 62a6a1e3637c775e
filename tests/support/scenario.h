#pragma once
// A simulated desktop for one test: installs a virtual clock and a scenario, and on destruction
// empties the desktop (stopping the shell's thread) before the real clock comes back.
//
// By default the constructing thread (the test's) is registered with the clock, so virtual time
// moves only while it too waits in the clock (a send, a sleep, GetMessageW): time cannot run
// ahead while a host thread is busy. Such a test must not block outside the clock (a join, a
// plain condition variable) on a thread that needs virtual time to pass; wait with
// base::sleep_ms or a clock wait instead, or pass register_test_thread = false.

#include <memory>
#include <string>

#include "platform/base/virtual_clock.h"
#include "platform/win32/sim/desktop.h"

namespace fwtest {

struct SimDesktopOptions {
    bool auto_advance = true;
    bool register_test_thread = true;
};

class SimDesktop {
public:
    explicit SimDesktop(win::sim::Scenario const& scenario, SimDesktopOptions options = {});
    ~SimDesktop();
    SimDesktop(SimDesktop const&) = delete;
    SimDesktop& operator=(SimDesktop const&) = delete;

    base::VirtualClock& clock() { return *m_clock; }
    win::sim::ShellWindows shell() const { return win::sim::shell(); }

private:
    std::unique_ptr<base::VirtualClock> m_clock;
    bool m_registered = false;
};

// A window of this process on the calling thread (as the framework makes its web-view windows).
win::HWND create_own_window(std::u16string const& class_name, win::RECT rect, win::LONG_PTR style,
                            win::WNDPROC proc = nullptr, win::LONG_PTR ex_style = 0);

// The named scenarios, for TEST_P tables.
struct NamedScenario {
    std::string name;
    win::sim::Scenario (*make)();
};
inline NamedScenario const named_scenarios[] = {
    {"win10", win::sim::Scenario::win10},
    {"win11", win::sim::Scenario::win11},
    {"nosplit", win::sim::Scenario::nosplit},
    {"noshell", win::sim::Scenario::noshell},
};

}  // namespace fwtest
