#pragma once
// The one temporary home of a test program, made before any test runs (the log directory is
// settled once per process) and removed at exit. Touch home() at namespace scope in each test file.

#include <optional>

#include "platform/base/virtual_clock.h"
#include "support/temp_home.h"

namespace test_env {

inline fwtest::TempHome& home() {
    static fwtest::TempHome h;
    // The simulated registry persists its Run key only when a test asks for it.
    [[maybe_unused]] static bool const no_persisted_registry = (h.set("FINWHIRL_SIM_REGISTRY", std::nullopt), true);
    // The async run-time's detached workers go back to waiting in base::clock() after a task, and
    // may do so while the process exits and static objects are destroyed; a clock that is never
    // destroyed keeps a test that ends right after an async answer from aborting at exit.
    [[maybe_unused]] static bool const lasting_clock = (base::set_clock(new base::VirtualClock()), true);
    return h;
}

}  // namespace test_env
