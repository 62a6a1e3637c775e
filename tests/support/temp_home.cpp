/*
 * Builds a fresh directory tree and points the environment at it for the life of one object. The
 * constructor makes the folders first, then passes each variable through set, which records the
 * earlier value that the destructor puts back.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>

#include "tests/support/test_os.h"

namespace fwtest {
namespace fs = std::filesystem;

TempHome::TempHome() {
    m_root = make_temp_dir("fw-home-");
    fs::create_directories(documents());
    fs::create_directories(tmp());
    fs::create_directories(runtime());
    // Replacing the mode drops the group and other bits, as a runtime directory must belong to its
    // owner alone.
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    set("HOME", home().string());
    set("XDG_DOCUMENTS_DIR", documents().string());
    set("XDG_CONFIG_HOME", (home() / ".config").string());
    set("XDG_RUNTIME_DIR", runtime().string());
    set("TMPDIR", tmp().string());
    set("FINWHIRL_USERDATA_DIR", userdata().string());
#ifdef _WIN32
    // Windows takes its temporary folder from these.
    set("TMP", tmp().string());
    set("TEMP", tmp().string());
#else
    set("USERPROFILE", std::nullopt);
#endif
    set("FINWHIRL_OPENER_EXEC", std::nullopt);
}

TempHome::~TempHome() {
    for (auto const& [name, value] : m_saved) set_env(name, value);
    // The error_code overloads keep file errors from throwing out of the destructor.
    std::error_code ec;
    // Tests may leave read-only or odd entries behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_root, ec);
}

void TempHome::set(std::string const& name, std::optional<std::string> const& value) {
    // Only the first call for a name saves its value. Setting HOME again in a test must not
    // overwrite the one to restore.
    if (!m_saved.contains(name)) {
        char const* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    set_env(name, value);
}

}  // namespace fwtest
