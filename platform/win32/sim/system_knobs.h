#pragma once
// Test knobs of the simulated system calls (kernel32, shell32). Production code never sets them;
// the defaults answer from the real Linux environment.
//
// Thread-safe.

namespace win::sim {

// How SHGetKnownFolderPath(FOLDERID_Documents) answers.
enum class KnownFolderMode {
    Normal,  // the XDG documents directory
    Fail,    // E_FAIL, no path
    Empty,   // S_OK with an empty path
};
void set_documents_folder_mode(KnownFolderMode mode);
KnownFolderMode documents_folder_mode();

}  // namespace win::sim
