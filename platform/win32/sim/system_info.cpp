// The simulated version and processor queries: RtlGetVersion answers a configurable version,
// GetSystemInfo and GetLogicalProcessorInformationEx describe this machine's real processors
// (from Linux's sysfs topology) unless a test has set its own answer.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/kernel32.h"
#include "platform/win32/sim/system_info_sim.h"

namespace win {
namespace {

// Answers version and processor queries from one shared, mutex-guarded state that holds optional
// test answers. A query takes the lock and uses the test's answer if one is set; for processor
// data it otherwise reads the machine through sysconf or sysfs at each call, so nothing measured
// is cached. The setters replace one field under the same lock, and the reset restores the default
// version and drops both processor answers. An empty version does not mean "ask the machine": it
// makes the version query fail.
struct SystemInfoState {
    std::mutex lock;
    std::optional<sim::OsVersion> version = sim::OsVersion{};
    std::optional<DWORD> processors;
    std::optional<sim::CoreRecords> cores;
};

SystemInfoState& state() {
    static SystemInfoState s;
    return s;
}

DWORD online_processors() {
    // sysconf returns -1 on failure, and the count then falls back to 1, so callers get at least
    // one processor.
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<DWORD>(n) : 1;
}

std::optional<long> read_number(std::string const& path) {
    std::ifstream in(path);
    long v = 0;
    // A missing, unreadable or non-numeric file gives nullopt, which each caller turns into its
    // own default.
    if (in >> v) return v;
    return std::nullopt;
}

// One record per (package, core) pair of the online processors; processors beyond the first
// group of 64 are left out of the masks, as group 0 holds at most 64 on Windows.
std::vector<BYTE> topology_records() {
    std::map<std::pair<long, long>, std::uint64_t> cores;
    for (int cpu = 0;; ++cpu) {
        std::string const dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
        std::error_code ec;
        // The scan stops at the first number without a directory. An offline processor is skipped
        // below instead, so that higher numbers are still visited.
        if (!std::filesystem::is_directory(dir, ec)) break;
        // A missing "online" file counts as online; only an explicit 0 excludes the processor.
        if (auto online = read_number(dir + "/online"); online && *online == 0) continue;
        auto core = read_number(dir + "/topology/core_id");
        if (!core) continue;
        long package = read_number(dir + "/topology/physical_package_id").value_or(0);
        // Hyperthreads of one core meet in one map entry: cpu 0 and cpu 4, both package 0 core 0,
        // give the mask 0x11. The test of cpu also keeps the shift below 64, since a wider one is
        // undefined.
        cores[{package, *core}] |= cpu < 64 ? (std::uint64_t{1} << cpu) : 0;
    }
    std::vector<BYTE> out;
    if (cores.empty()) {
        // No topology to read: one core per logical processor.
        for (DWORD i = 0; i < online_processors(); ++i) {
            auto rec = sim::core_record(i < 64 ? std::uint64_t{1} << i : 0);
            out.insert(out.end(), rec.begin(), rec.end());
        }
        return out;
    }
    for (auto const& [id, mask] : cores) {
        auto rec = sim::core_record(mask);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

}  // namespace

NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info) {
    // The caller must fill in the size field before the call, as the real function demands.
    if (!info || info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW)) return STATUS_UNSUCCESSFUL;
    auto& s = state();
    std::lock_guard lk(s.lock);
    if (!s.version) return STATUS_UNSUCCESSFUL;
    info->dwMajorVersion = s.version->major;
    info->dwMinorVersion = s.version->minor;
    info->dwBuildNumber = s.version->build;
    info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    info->szCSDVersion[0] = 0;
    return STATUS_SUCCESS;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    auto& s = state();
    std::lock_guard lk(s.lock);
    info->dwNumberOfProcessors = s.processors.value_or(online_processors());
}

BOOL GetLogicalProcessorInformationEx(int relation, BYTE* buffer, DWORD* length) {
    if (!length || relation != RelationProcessorCore) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> records;
    bool fail_with_buffer = false;
    {
        auto& s = state();
        std::lock_guard lk(s.lock);
        if (s.cores) {
            records = s.cores->bytes;
            fail_with_buffer = s.cores->fail_with_buffer;
        }
        else {
            // Runs with the state lock held, so topology_records and what it calls must not take
            // that lock.
            records = topology_records();
        }
    }
    auto const needed = static_cast<DWORD>(records.size());
    // The usual first call passes no buffer and learns the size here: 8 cores need 8 * 48 = 384
    // bytes.
    if (!buffer || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Tested after the size check, so the sizing call still behaves normally and only the call
    // with a large enough buffer fails.
    if (fail_with_buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (needed) std::memcpy(buffer, records.data(), needed);
    *length = needed;
    return TRUE;
}

namespace sim {

std::vector<BYTE> core_record(std::uint64_t mask) {
    // Relationship, Size, then PROCESSOR_RELATIONSHIP: Flags, EfficiencyClass, Reserved[20],
    // GroupCount and one GROUP_AFFINITY (Mask, Group, Reserved[3]).
    std::vector<BYTE> rec(48, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(rec.data() + at, &v, 4); };
    put32(0, static_cast<std::uint32_t>(RelationProcessorCore));
    put32(4, 48);
    // Set when the core has more than one logical processor: mask 0x11 gives 1, mask 0x1 gives 0.
    rec[8] = __builtin_popcountll(mask) > 1 ? 1 : 0;  // LTP_PC_SMT
    std::uint16_t const groups = 1;
    // Offsets: 8 header bytes, 2 for flags and class and 20 reserved put GroupCount at 30 and the
    // mask at 32. The group number after it stays 0.
    std::memcpy(rec.data() + 30, &groups, 2);
    std::memcpy(rec.data() + 32, &mask, 8);
    return rec;
}

void set_os_version(std::optional<OsVersion> version) {
    auto& s = state();
    std::lock_guard lk(s.lock);
    s.version = version;
}

void set_processor_count(std::optional<DWORD> count) {
    auto& s = state();
    std::lock_guard lk(s.lock);
    s.processors = count;
}

void set_core_records(std::optional<CoreRecords> records) {
    auto& s = state();
    std::lock_guard lk(s.lock);
    s.cores = std::move(records);
}

void reset_system_info() {
    auto& s = state();
    std::lock_guard lk(s.lock);
    s.version = OsVersion{};
    s.processors.reset();
    s.cores.reset();
}

}  // namespace sim
}  // namespace win
