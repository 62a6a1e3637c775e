#pragma once
// Test knobs of the simulated system calls (kernel32, shell32). Production code never sets them;
// the defaults answer from the real Linux environment.
//
// Thread-safe.

#include <cstdint>

namespace win::sim {

// How SHGetKnownFolderPath(FOLDERID_Documents) answers.
enum class KnownFolderMode {
    Normal,  // the XDG documents directory
    Fail,    // E_FAIL, no path
    Empty,   // S_OK with an empty path
};
void set_documents_folder_mode(KnownFolderMode mode);
KnownFolderMode documents_folder_mode();

// Whether CreateWaitableTimerExW accepts CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (systems before it
// reject the flag with ERROR_INVALID_PARAMETER). Default: available.
void set_high_resolution_timers(bool available);
// Waits on high-resolution timers satisfied so far in this process.
std::uint64_t high_resolution_timer_waits();

}  // namespace win::sim
