// The default machine the simulated registry starts with: a Windows 11 version key, one display
// adapter, this machine's processor name and the (persisted) Run key.

#include <fstream>
#include <string>

#include "platform/base/text.h"
#include "platform/win32/sim/registry_keys.h"
#include "platform/win32/sim/registry_sim.h"
#include "platform/win32/sim/run_key_file.h"

namespace win::sim::detail {
namespace {

// Fills the registry with a plausible default machine. seed_locked empties the tree, writes the
// version, display and processor values through set_locked, which creates the keys on the way, and
// finally loads the persisted Run key. The processor name is read from /proc/cpuinfo, with a fixed
// text when none is found there.
std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                auto value = line.substr(colon + 1);
                auto first = value.find_first_not_of(" \t");
                if (first != std::string::npos) return value.substr(first);
            }
        }
    }
    return "Simulated Processor";
}

}  // namespace

void seed_locked(Registry& r) {
    // Has to come first: it creates the roots that the calls below start from and sets r.seeded,
    // so seeded() does not seed again.
    clear_locked(r);
    constexpr std::string_view version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // Windows 11 still names itself "Windows 10 ..." in ProductName; the build tells them apart.
    set_locked(r, HKEY_LOCAL_MACHINE, version, "ProductName", REG_SZ, utf16_bytes(u"Windows 10 Pro"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "EditionID", REG_SZ, utf16_bytes(u"Professional"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "DisplayVersion", REG_SZ, utf16_bytes(u"23H2"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentBuild", REG_SZ, utf16_bytes(u"22631"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentBuildNumber", REG_SZ, utf16_bytes(u"22631"));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentMajorVersionNumber", REG_DWORD, dword_bytes(10));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "CurrentMinorVersionNumber", REG_DWORD, dword_bytes(0));
    set_locked(r, HKEY_LOCAL_MACHINE, version, "UBR", REG_DWORD, dword_bytes(4602));

    constexpr std::string_view display =
        "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
    // The adapter is a numbered sub-key of the class key, not a set of values on the class key
    // itself.
    std::string const adapter = std::string(display) + "\\0000";
    set_locked(r, HKEY_LOCAL_MACHINE, adapter, "DriverDesc", REG_SZ, utf16_bytes(u"Simulated Display Adapter"));
    // 8ull << 30 is 8 GiB, stored as 00 00 00 00 02 00 00 00; a 32-bit int could not hold it.
    set_locked(r, HKEY_LOCAL_MACHINE, adapter, "HardwareInformation.qwMemorySize", REG_QWORD,
               qword_bytes(8ull << 30));
    // walk is called directly because this key gets no values. It enumerates after "0000", so code
    // that lists the sub-keys also meets one that describes no adapter.
    walk(r.hklm, base::to_utf16(std::string(display) + "\\Properties"), true);
    set_locked(r, HKEY_LOCAL_MACHINE, display, "Class", REG_SZ, utf16_bytes(u"Display"));

    set_locked(r, HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
               REG_SZ, utf16_bytes(base::to_utf16(processor_name())));

    // The result cannot be null: the root is fresh and missing keys are created. The Run key
    // therefore exists even when no file is loaded.
    auto run = walk(r.hkcu, base::to_utf16(sim::run_key_path), true);
    load_run_key(*run);
}

}  // namespace win::sim::detail
