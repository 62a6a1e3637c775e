#pragma once
// A temporary home for tests: a fresh directory tree with HOME, the XDG directories, TMPDIR and
// FINWHIRL_USERDATA_DIR pointing into it, so nothing outside it is touched. The variables are
// set in this process (child processes inherit them) and restored, and the tree removed, when the
// TempHome goes away.
//
// Thread-unsafe: the environment is process-wide; create one before starting threads.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace fwtest {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path documents() const { return m_root / "home" / "Documents"; }
    std::filesystem::path product_dir() const { return documents() / "Finwhirl"; }
    std::filesystem::path userdata() const { return m_root / "userdata"; }
    std::filesystem::path tmp() const { return m_root / "tmp"; }
    std::filesystem::path runtime() const { return m_root / "run"; }

    // Sets (or, with nullopt, unsets) a variable until this TempHome goes away.
    void set(std::string const& name, std::optional<std::string> const& value);

private:
    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;  // values before us
};

}  // namespace fwtest
