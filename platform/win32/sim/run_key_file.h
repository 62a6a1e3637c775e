#pragma once
// The Run key kept on disk: when FINWHIRL_SIM_REGISTRY names a file, the values of
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run live there too, so an autostart entry
// survives a restart of the program. Internal to platform/win32/sim; called under the registry lock.

#include <map>
#include <string>

#include "platform/win32/sim/registry_keys.h"

namespace win::sim::detail {

// The folded path of the persisted key, as Key::folded_path spells it.
std::u16string const& run_key_folded();
// Loads the persisted values into `run`; a missing or unreadable file leaves the key empty.
void load_run_key(Key& run);
// Writes the values to the file (owner-only, replaced by rename so a crash never leaves a torn
// file). Returns ERROR_SUCCESS (also without a file) or a write error.
LSTATUS save_run_key(std::map<std::u16string, Value> const& values);

}  // namespace win::sim::detail
