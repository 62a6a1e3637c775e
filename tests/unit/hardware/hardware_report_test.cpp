// display_adapters, the processor record walk and "gpu_info" over a simulated registry that
// each test fills with its own display class key.

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/sim/registry_sim.h"
#include "platform/win32/sim/system_info_sim.h"
#include "src/common/directories.h"
#include "src/root/dispatch_command.h"
#include "src/services/hardware_report.h"
#include "unit/dispatch/temp_env.h"
#include "unit/dispatch/test_call.h"

namespace {

// Seeds a simulated registry, processor table and flag files, then checks what the hardware
// services report from them, up to the JSON answer of gpu_info. The fixture owns the shared state:
// SetUp resets it and leaves an empty display class key, which a test fills before calling the
// service. The first tests read the adapter list alone, the middle ones cover the core count, mode
// and processor name, and GpuInfoCommand joins them all. Table loops that write display sub-keys
// call SetUp again for each row, so that one row's adapters cannot show up in the next.
[[maybe_unused]] auto& s_home = test_env::home();

using namespace win;
using webview::Json;

constexpr char const* display_class =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr char const* cpu_key = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// Unsigned 64-bit, so that products such as 24576 * MiB (24 GiB) do not wrap at 32 bits.
constexpr std::uint64_t MiB = 1ull << 20;

// The result is relative to HKEY_LOCAL_MACHINE, the root that every caller passes along with it.
std::string sub(char const* name) { return std::string(display_class) + "\\" + name; }

// Lowest byte first, as a REG_QWORD is stored: 512 MiB is 0x20000000, so out[3] is 0x20 and the
// other seven bytes are 0.
std::vector<BYTE> qword(std::uint64_t v) {
    std::vector<BYTE> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<BYTE>(v >> (8 * i));
    return out;
}

// One adapter sub-key to seed: its name, an optional description and an optional memory value
// with its type and bytes.
struct Adapter {
    char const* key;
    // nullopt writes no DriverDesc at all, which is a different case from an empty string.
    std::optional<std::string> desc;
    // The type travels with the bytes so that a row can pair them wrongly, such as REG_QWORD with
    // only 4 bytes.
    std::optional<std::pair<DWORD, std::vector<BYTE>>> memory;
};

class Hardware : public ::testing::Test {
protected:
    void SetUp() override {
        sim::registry_reset();
        sim::registry_delete_key(HKEY_LOCAL_MACHINE, display_class);
        sim::registry_create_key(HKEY_LOCAL_MACHINE, display_class);
        sim::reset_system_info();
        std::filesystem::remove_all(common::product_dir());
    }
    void TearDown() override {
        EXPECT_EQ(sim::registry_open_handles(), 0u) << "a registry key was left open";
        sim::registry_reset();
        sim::reset_system_info();
        std::filesystem::remove_all(common::product_dir());
    }
    static void seed(std::vector<Adapter> const& adapters) {
        for (auto const& a : adapters) {
            sim::registry_create_key(HKEY_LOCAL_MACHINE, sub(a.key));
            if (a.desc) sim::registry_set_text(HKEY_LOCAL_MACHINE, sub(a.key), "DriverDesc", *a.desc);
            if (a.memory)
                sim::registry_set_value(HKEY_LOCAL_MACHINE, sub(a.key), "HardwareInformation.qwMemorySize",
                                        a.memory->first, a.memory->second);
        }
    }
    static void flag(char const* name, bool as_directory = false) {
        auto dir = common::product_dir();
        std::filesystem::create_directories(dir);
        if (as_directory) std::filesystem::create_directories(dir / name);
        else std::ofstream(dir / name) << "";
    }
};

TEST_F(Hardware, AdapterTable) {
    struct Row {
        char const* what;
        std::vector<Adapter> adapters;
        char const* list;
        std::uint64_t max_bytes;
    };
    // Shorthand for a well-formed memory value: type REG_QWORD with all 8 bytes.
    auto const q = [](std::uint64_t v) { return std::optional<std::pair<DWORD, std::vector<BYTE>>>({REG_QWORD, qword(v)}); };
    // The list shows whole MiB, while max_bytes stays exact: 4095.5 MiB prints as 4095MB but is
    // still expected to the byte. The maximum is the largest single adapter, not the sum, so 128
    // and 2048 MiB give 2048. A memory value of the wrong type or length counts as 0. An entry
    // with neither value leaves no gap or extra separator in the list.
    Row const rows[] = {
        {"description without memory", {{"0000", "Basic Adapter", std::nullopt}}, "Basic Adapter(0MB)", 0},
        {"memory as binary", {{"0000", "A", std::pair<DWORD, std::vector<BYTE>>{REG_BINARY, qword(512 * MiB)}}}, "A(0MB)", 0},
        {"memory as dword", {{"0000", "A", std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {0, 0, 0, 0x20}}}}, "A(0MB)", 0},
        {"qword of 4 bytes", {{"0000", "A", std::pair<DWORD, std::vector<BYTE>>{REG_QWORD, {0, 0, 0, 0x20}}}}, "A(0MB)", 0},
        {"4095.5 MiB rounds down", {{"0000", "A", q(4095 * MiB + MiB / 2)}}, "A(4095MB)", 4095 * MiB + MiB / 2},
        {"two adapters in key order", {{"0001", "Second", q(2048 * MiB)}, {"0000", "First", q(128 * MiB)}},
         "First(128MB) | Second(2048MB)", 2048 * MiB},
        {"memory only", {{"0000", std::nullopt, q(64 * MiB)}}, "(64MB)", 64 * MiB},
        {"neither description nor memory", {{"0000", std::nullopt, std::nullopt}}, "(未枚举到显示适配器)", 0},
        {"no sub-keys", {}, "(未枚举到显示适配器)", 0},
        {"only four-digit sub-keys count",
         {{"Properties", "P", q(MiB)}, {"00000", "Five", q(MiB)}, {"000a", "Hex", q(MiB)}, {"000", "Three", q(MiB)},
          {"0002", "Real", q(3 * MiB)}},
         "Real(3MB)", 3 * MiB},
        {"an empty entry between two", {{"0000", "A", q(MiB)}, {"0001", std::nullopt, std::nullopt}, {"0002", "C", q(MiB)}},
         "A(1MB) | C(1MB)", MiB},
        {"memory above 4 GiB", {{"0000", "Big", q(24576 * MiB)}}, "Big(24576MB)", 24576 * MiB},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // gtest runs SetUp once per test, not per row; without this call the adapters of earlier
        // rows would stay in the list.
        SetUp();
        seed(r.adapters);
        auto got = services::display_adapters();
        EXPECT_EQ(got.list, r.list);
        EXPECT_EQ(got.max_memory_bytes, r.max_bytes);
    }
}

TEST_F(Hardware, DescriptionTextTypes) {
    struct Row {
        DWORD type;
        std::vector<BYTE> data;
        // The data is raw UTF-16LE. In the REG_MULTI_SZ row the inner terminator becomes a newline
        // and the closing ones are dropped, giving "a\nb". The surrogate row also has no
        // terminator, so the reader has to go by the stored length; 0xD800 comes out as U+FFFD,
        // the bytes EF BF BD. Types that are not text count as no description, and without memory
        // the entry disappears.
        char const* list;
    } const rows[] = {
        {REG_SZ, {'G', 0, 'P', 0, 'U', 0, 0, 0}, "GPU(0MB)"},
        {REG_EXPAND_SZ, {'G', 0, 0, 0, 0, 0}, "G(0MB)"},
        {REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, "a\nb(0MB)"},
        {REG_SZ, {'x', 0, 0x00, 0xD8}, "x\xEF\xBF\xBD(0MB)"},  // an unpaired surrogate
        {REG_BINARY, {'G', 0}, "(未枚举到显示适配器)"},
        {REG_DWORD, {1, 0, 0, 0}, "(未枚举到显示适配器)"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.list);
        SetUp();
        sim::registry_set_value(HKEY_LOCAL_MACHINE, sub("0000"), "DriverDesc", r.type, r.data);
        EXPECT_EQ(services::display_adapters().list, r.list);
    }
}

TEST_F(Hardware, UnreadableClassKey) {
    // The seeded adapter shows that a denied class key yields the unreadable text and a maximum of
    // 0, not a partial list.
    seed({{"0000", "A", std::pair<DWORD, std::vector<BYTE>>{REG_QWORD, qword(MiB)}}});
    sim::registry_fail_open(HKEY_LOCAL_MACHINE, display_class, ERROR_ACCESS_DENIED);
    auto got = services::display_adapters();
    EXPECT_EQ(got.list, "(显示类注册表不可读)");
    EXPECT_EQ(got.max_memory_bytes, 0u);
    // The injected error is cleared first, so the second result comes from the missing key alone.
    // It has to differ from the text for a key that exists but is empty.
    sim::registry_clear_failures();
    sim::registry_delete_key(HKEY_LOCAL_MACHINE, display_class);
    EXPECT_EQ(services::display_adapters().list, "(显示类注册表不可读)");
}

// An enumeration error skips that index only; a sub-key that cannot be opened is skipped.
TEST_F(Hardware, FailingSubKeysAreSkipped) {
    seed({{"0000", "A", std::nullopt}, {"0001", "B", std::nullopt}, {"0002", "C", std::nullopt}});
    // Index 0 loses "A" and the open failure loses "B". ERROR_MORE_DATA is not the end-of-list
    // code, so the walk has to go on to "C".
    sim::registry_fail_enum(HKEY_LOCAL_MACHINE, display_class, 0, ERROR_MORE_DATA);
    sim::registry_fail_open(HKEY_LOCAL_MACHINE, sub("0001"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(services::display_adapters().list, "C(0MB)");
}

// The walk over GetLogicalProcessorInformationEx records. Rows: the buffer, and the cores counted.
TEST_F(Hardware, CoreRecordWalk) {
    // Writes the declared size at offset 4, behind the 4-byte relationship field. The vector has
    // at least 8 bytes, so even a declared size of 0 or 4 has room for the field that states it.
    auto rec = [](std::uint32_t size) {
        std::vector<BYTE> r(std::max<std::uint32_t>(size, 8), 0);
        std::memcpy(r.data() + 4, &size, 4);
        return r;
    };
    auto cat = [](std::initializer_list<std::vector<BYTE>> parts) {
        std::vector<BYTE> out;
        for (auto const& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<BYTE> overrun = rec(48);
    // Still declares 48 bytes but holds 40. After a full record the buffer is 88 bytes, and the
    // second record would end at 96.
    overrun.resize(40);
    struct Row {
        char const* what;
        std::vector<BYTE> bytes;
        // A record counts only if it fits whole. A size below 8 could not cover its own header,
        // and 0 would never advance, so both stop the walk and records behind them go uncounted.
        std::uint32_t cores;
    } const rows[] = {
        {"empty", {}, 0},
        {"one record", sim::core_record(0b11), 1},
        {"four records", cat({sim::core_record(1), sim::core_record(2), sim::core_record(4), sim::core_record(8)}), 4},
        {"smallest record size", cat({rec(8), rec(8), rec(8)}), 3},
        {"size below 8 ends the walk", cat({rec(48), rec(4), rec(48)}), 1},
        {"size 0 ends the walk", cat({rec(0), rec(48)}), 0},
        {"record past the end is not counted", cat({rec(48), overrun}), 1},
        {"tail shorter than 8 bytes", cat({rec(48), {1, 2, 3, 4, 5, 6, 7}}), 1},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(services::count_core_records(r.bytes), r.cores);
    }
}

TEST_F(Hardware, CoreQueryThroughTheSystem) {
    sim::set_core_records(sim::CoreRecords{{}, false});
    EXPECT_EQ(services::hardware_report().physical_cores, 0u);
    auto three = sim::core_record(1);
    // Adds masks 2 and 4 to the first record's 1, making three single-processor cores.
    for (int i = 0; i < 2; ++i) {
        auto r = sim::core_record(2u << i);
        three.insert(three.end(), r.begin(), r.end());
    }
    sim::set_core_records(sim::CoreRecords{three, false});
    EXPECT_EQ(services::hardware_report().physical_cores, 3u);
    // The same three records with the second member set give 0, so the count must not come from
    // the buffer in that case.
    sim::set_core_records(sim::CoreRecords{three, true});
    EXPECT_EQ(services::hardware_report().physical_cores, 0u);
    // An odd size: the buffer is rounded up to 8 bytes, the walk still sees only what came back.
    std::vector<BYTE> odd = sim::core_record(1);
    odd.resize(52);
    sim::set_core_records(sim::CoreRecords{odd, false});
    EXPECT_EQ(services::hardware_report().physical_cores, 1u);
}

TEST_F(Hardware, ThisMachinesTopology) {
    auto r = services::hardware_report();
    EXPECT_GE(r.logical_cores, 1u);
    // A failed query would report 0, so this also shows that the default records were read.
    EXPECT_GE(r.physical_cores, 1u);
    EXPECT_LE(r.physical_cores, r.logical_cores);
}

TEST_F(Hardware, PerformanceFlags) {
    struct Row {
        char const* what;
        bool high, low, high_is_dir;
        char const* mode;
    } const rows[] = {
        {"neither", false, false, false, ""},
        {"low", false, true, false, "low"},
        {"high", true, false, false, "high"},
        {"both: high wins", true, true, false, "high"},
        {"a directory counts", true, false, true, "high"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(common::product_dir());
        if (r.high) flag("perf_high.flag", r.high_is_dir);
        if (r.low) flag("perf_low.flag");
        EXPECT_EQ(services::hardware_report().mode, r.mode);
    }
}

TEST_F(Hardware, ProcessorName) {
    struct Row {
        std::optional<std::string> stored;
        DWORD type;
        // Spaces and tabs go from both ends while inner spaces stay. A blank value and an absent
        // one both end as an empty name.
        char const* name;
    } const rows[] = {
        {"  Sim CPU @ 3.00GHz   ", REG_SZ, "Sim CPU @ 3.00GHz"},
        {"\tTabbed\t", REG_SZ, "Tabbed"},
        {"Plain", REG_EXPAND_SZ, "Plain"},
        {"   ", REG_SZ, ""},
        {std::nullopt, REG_SZ, ""},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        // Removes the previous row's name, so the nullopt row really finds nothing.
        sim::registry_delete_key(HKEY_LOCAL_MACHINE, cpu_key);
        if (r.stored) sim::registry_set_text(HKEY_LOCAL_MACHINE, cpu_key, "ProcessorNameString", *r.stored, r.type);
        EXPECT_EQ(services::hardware_report().cpu_name, r.name);
    }
    // A number under the same value name must not be turned into text.
    sim::registry_set_dword(HKEY_LOCAL_MACHINE, cpu_key, "ProcessorNameString", 7);
    EXPECT_EQ(services::hardware_report().cpu_name, "");
}

TEST_F(Hardware, GpuInfoCommand) {
    seed({{"0000", "Sim Adapter", std::pair<DWORD, std::vector<BYTE>>{REG_QWORD, qword(4096 * MiB + 5)}}});
    sim::registry_set_text(HKEY_LOCAL_MACHINE, cpu_key, "ProcessorNameString", " Sim CPU ");
    sim::set_processor_count(12);
    sim::set_core_records(sim::CoreRecords{[] {
        std::vector<BYTE> v;
        for (int i = 0; i < 6; ++i) {
            auto r = sim::core_record(3ull << (2 * i));
            v.insert(v.end(), r.begin(), r.end());
        }
        return v;
    }(), false});
    flag("perf_low.flag");

    auto c = test_call::make("gpu_info");
    ASSERT_TRUE(root::dispatch_command(c.call));
    ASSERT_EQ(c.rec->count, 1);
    ASSERT_TRUE(c.answer().ok);
    EXPECT_EQ(c.answer().value, (Json{{"list", "Sim Adapter(4096MB)"},
                                      {"max_dedicated_mb", 4096},
                                      {"mode", "low"},
                                      {"cpu_name", "Sim CPU"},
                                      {"physical_cores", 6},
                                      {"logical_cores", 12}}));
    // The keys in the order the page documents them.
    auto ordered = services::to_json(services::hardware_report());
    std::vector<std::string> keys;
    for (auto const& [k, v] : ordered.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"list", "max_dedicated_mb", "mode", "cpu_name", "physical_cores",
                                              "logical_cores"}));
}

TEST_F(Hardware, DefaultMachineHasOneAdapter) {
    // Undoes the emptied class key from SetUp and brings the default adapter back.
    sim::registry_reset();
    auto got = services::display_adapters();
    EXPECT_EQ(got.list.find(" | "), std::string::npos);
    // Neither placeholder text contains "MB)", so a match means a real entry.
    EXPECT_NE(got.list.find("MB)"), std::string::npos);
    EXPECT_GT(got.max_memory_bytes, 0u);
}

}  // namespace
