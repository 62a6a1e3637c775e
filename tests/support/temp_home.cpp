/*
 * Creates a fresh directory tree and points environment variables into it, then restores the old
 * values and deletes the tree. Changes go through set, whose saved values drive the restoring.
 */
#include "tests/support/temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

namespace fwtest {
namespace fs = std::filesystem;

TempHome::TempHome() {
    // Read before TMPDIR is redirected below, so the tree lands in the outer temporary directory.
    std::string pattern = (fs::temp_directory_path() / "fw-home-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the mutable string. A throw here leaves
    // the environment unchanged.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    // Creates the home directory too, as its parent.
    fs::create_directories(documents());
    fs::create_directories(tmp());
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    set("HOME", home().string());
    set("XDG_DOCUMENTS_DIR", documents().string());
    set("XDG_CONFIG_HOME", (home() / ".config").string());
    set("XDG_RUNTIME_DIR", runtime().string());
    set("TMPDIR", tmp().string());
    set("FINWHIRL_USERDATA_DIR", userdata().string());
    set("USERPROFILE", std::nullopt);
    set("FINWHIRL_OPENER_EXEC", std::nullopt);
}

TempHome::~TempHome() {
    for (auto const& [name, value] : m_saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // The error-code overloads keep filesystem failures from throwing out of the destructor.
    std::error_code ec;
    // Tests may leave read-only or odd entries behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_root, ec);
}

void TempHome::set(std::string const& name, std::optional<std::string> const& value) {
    // Only the first change saves the old value: A set to B and then C still goes back to A.
    if (!m_saved.contains(name)) {
        char const* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

}  // namespace fwtest
