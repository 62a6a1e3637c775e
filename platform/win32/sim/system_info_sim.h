#pragma once
// Test controls of the simulated version and processor queries of kernel32.h (RtlGetVersion,
// GetSystemInfo, GetLogicalProcessorInformationEx). By default they answer Windows 10.0.22631
// and this machine's real processor topology.
//
// Thread-safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace win::sim {

struct OsVersion {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 22631;
};

// The version RtlGetVersion reports; nullopt makes it fail with STATUS_UNSUCCESSFUL.
void set_os_version(std::optional<OsVersion> version);
// The logical processor count GetSystemInfo reports; nullopt: this machine's online count.
void set_processor_count(std::optional<DWORD> count);

// How GetLogicalProcessorInformationEx(RelationProcessorCore) answers.
struct CoreRecords {
    std::vector<BYTE> bytes;         // the records returned, exactly these bytes
    bool fail_with_buffer = false;   // the sizing call succeeds, the call with a buffer fails
};
// nullopt: records built from this machine's topology.
void set_core_records(std::optional<CoreRecords> records);

// One SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX record of relation RelationProcessorCore for a
// core whose logical processors are the set bits of `mask` (group 0), 48 bytes as on Windows.
std::vector<BYTE> core_record(std::uint64_t mask);

// Back to the defaults above.
void reset_system_info();

}  // namespace win::sim
