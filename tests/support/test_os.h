#pragma once
// The few system calls the test fixtures make, on POSIX here and on Windows for the tests that
// also run under Wine.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace fwtest {

// The error code each system gives where a test makes a file operation fail.
#ifdef _WIN32
inline constexpr int error_not_found = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr int error_is_folder = 5;     // ERROR_ACCESS_DENIED: Windows opens no folder as a file
inline constexpr int error_not_a_folder = 3;  // ERROR_PATH_NOT_FOUND: a path through a file
#else
inline constexpr int error_not_found = ENOENT;
inline constexpr int error_is_folder = EISDIR;
inline constexpr int error_not_a_folder = ENOTDIR;
#endif

// Sets or (with nullopt) removes a variable of this process's environment.
inline void set_env(std::string const& name, std::optional<std::string> const& value) {
#ifdef _WIN32
    // An empty value removes the variable, from the C run-time's copy and from the system's.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
#endif
}

// A new, empty folder under the system's temporary folder, named `prefix` and a random part.
inline std::filesystem::path make_temp_dir(std::string const& prefix) {
    std::random_device seed;
    std::mt19937_64 gen(seed());
    for (int tries = 0; tries < 100; ++tries) {
        auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(gen() % 1'000'000'000));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    throw std::runtime_error("no temporary folder could be made");
}

}  // namespace fwtest
