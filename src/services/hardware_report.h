#pragma once
// The machine's graphics adapters, processor and the user's performance choice, for the pages
// ("gpu_info") and the start-up environment report. Every call reads the registry and the system
// afresh; nothing here logs or fails: a missing piece becomes an empty text or 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/webview/app.h"
#include "platform/win32/types.h"

namespace services {

struct DisplayAdapters {
    // "Desc(NMB) | Desc(NMB)", or one of the fixed texts for an unreadable class key / no adapter.
    std::string list;
    // The largest adapter memory in bytes; 0 when none is known.
    std::uint64_t max_memory_bytes = 0;
};

struct HardwareReport {
    std::string list;
    std::uint64_t max_dedicated_mb = 0;
    std::string mode;  // "high", "low" or empty
    std::string cpu_name;
    std::uint32_t physical_cores = 0;
    std::uint32_t logical_cores = 0;
};

// Probes the display adapter class key. Main thread (any thread is safe: it touches no shared state).
DisplayAdapters display_adapters();
// Builds the whole report: adapters, processor name and counts, performance flag files.
HardwareReport hardware_report();
// The report as the page receives it, keys in their documented order.
nlohmann::ordered_json to_json(HardwareReport const& report);

// Reads registry value `name` of an open key as text: only REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
// count. The UTF-16 data is decoded lossily, trailing zero characters are dropped and, in a
// REG_MULTI_SZ, every inner zero becomes a line feed. nullopt for a missing value or another type.
std::optional<std::string> registry_text(win::HKEY key, win::LPCWSTR name);

// Counts the processor-core records of a GetLogicalProcessorInformationEx buffer (the record
// size is the 32-bit field 4 bytes into each record). A size below 8 ends the walk; a record
// that would reach past the buffer ends it uncounted.
std::uint32_t count_core_records(std::span<win::BYTE const> records);

// "gpu_info": resolves the report. Never rejects.
void cmd_gpu_info(webview::CommandCall& call);

}  // namespace services
