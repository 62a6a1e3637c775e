#pragma once
// The one temporary home of a test program, made before any test runs (the log directory is
// settled once per process) and removed at exit. Touch home() at namespace scope in each test file.

#include <optional>

#include "platform/base/virtual_clock.h"
#include "support/temp_home.h"

namespace test_env {

// The process clock of the test program, installed before any test and never destroyed.
inline base::VirtualClock& lasting_clock() {
    static base::VirtualClock* const c = new base::VirtualClock();
    return *c;
}

inline fwtest::TempHome& home() {
    static fwtest::TempHome h;
    // The simulated registry persists its Run key only when a test asks for it.
    [[maybe_unused]] static bool const no_persisted_registry = (h.set("FINWHIRL_SIM_REGISTRY", std::nullopt), true);
    // The async run-time's detached workers go back to waiting in base::clock() after a task, and
    // may do so while the process exits and static objects are destroyed; a clock that is never
    // destroyed keeps a test that ends right after an async answer from aborting at exit.
    [[maybe_unused]] static bool const clock_installed = (base::set_clock(&lasting_clock()), true);
    return h;
}

}  // namespace test_env
