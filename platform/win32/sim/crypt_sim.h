#pragma once
// Test knobs of the simulated data protection (CryptProtectData / CryptUnprotectData).
//
// The simulator protects data for "the current user" with AES-256-GCM under a random 32-byte key
// of that user, kept in an owner-only file created on first use. The folder is
// $FINWHIRL_SIM_PROTECT_DIR, else $XDG_CONFIG_HOME/finwhirl-sim, else $HOME/.config/finwhirl-sim.
// A blob is: magic (8) | user id (16) | nonce (12) | ciphertext | tag (16); magic and user id are
// authenticated too. A blob of another user, or a damaged one, does not unprotect.
//
// Thread-safe.

#include <filesystem>
#include <string>

namespace win::sim {

// Switches the simulated user; an empty name returns to the process's own user. Each user has
// their own key file, so a blob made under one user fails for another.
void set_protect_user(std::string const& name);
std::string protect_user();

// While set, CryptProtectData fails with ERROR_ACCESS_DENIED (as when the user's profile cannot
// be reached).
void set_protect_failure(bool fail);

// The key file of the current simulated user (it may not exist yet).
std::filesystem::path protect_key_file();

}  // namespace win::sim
