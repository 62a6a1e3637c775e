#include "src/root/environment_report.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/process_arguments.h"
#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/registry.h"
#include "platform/win32/user32.h"
#include "src/common/debug_log.h"
#include "src/common/directories.h"
#include "src/common/number_text.h"
#include "src/desktop/desktop_queries.h"
#include "src/services/hardware_report.h"

namespace root {
namespace {

constexpr std::uint64_t discrete_gpu_bytes = 512ull * 1024 * 1024;
constexpr double default_dpi = 96.0;

std::string executable_text() {
    std::u16string buf(32768, u'\0');
    win::DWORD n = win::GetModuleFileNameW(nullptr, buf.data(), static_cast<win::DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return "?";
    buf.resize(n);
    return base::to_utf8(buf);
}

// A text in double quotes with backslash, double quote and control characters escaped, so that
// paths and arguments with odd characters still read as one entry of the line.
std::string escaped_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The command line as the process received it, the program's own path first; bytes that are not
// UTF-8 become U+FFFD.
std::vector<std::string> command_line_arguments() {
    std::vector<std::string> args;
    for (auto const& arg : base::process_arguments()) args.push_back(base::sanitize_utf8(arg));
    return args;
}

std::string args_line() {
    std::string out = "env: args=[";
    auto args = command_line_arguments();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        out += escaped_quoted(args[i]);
    }
    out += "] cwd=";
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    out += ec ? std::string("None") : "Some(" + escaped_quoted(base::sanitize_utf8(cwd.string())) + ")";
    return out;
}

// UBR is a REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of exactly four bytes; anything else
// reads as 0.
std::uint32_t read_ubr(win::HKEY key) {
    win::DWORD type = 0;
    win::BYTE data[8] = {};
    win::DWORD size = sizeof data;
    if (win::RegQueryValueExW(key, u"UBR", nullptr, &type, data, &size) != static_cast<win::LONG>(win::ERROR_SUCCESS) ||
        size != 4) {
        return 0;
    }
    if (type == win::REG_DWORD) return data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
    if (type == win::REG_DWORD_BIG_ENDIAN) {
        return data[3] | (data[2] << 8) | (data[1] << 16) | (std::uint32_t{data[0]} << 24);
    }
    return 0;
}

std::string windows_version_text() {
    win::RegKeyGuard version_key;
    if (win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                           win::KEY_READ, &version_key.handle) != static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        return "?";
    }
    win::HKEY const key = version_key.handle;
    std::string text = "?";
    if (auto product = services::registry_text(key, u"ProductName")) {
        text = *product + " " + services::registry_text(key, u"DisplayVersion").value_or("") + " (build " +
               services::registry_text(key, u"CurrentBuild").value_or("") + "." + std::to_string(read_ubr(key)) + ")";
    }
    return text;
}

std::string gpu_line() {
    auto adapters = services::display_adapters();
    bool discrete = adapters.max_memory_bytes >= discrete_gpu_bytes;
    return "env: gpu=" + adapters.list + " maxDedicated=" + std::to_string(adapters.max_memory_bytes >> 20) +
           "MB → 提示:" + (discrete ? "疑似有独显" : "疑似无独显(集显/未判定)");
}

struct MonitorReading {
    std::optional<std::string> device;
    std::uint32_t width = 0, height = 0;
    std::int32_t left = 0, top = 0;
    double scale = 1.0;
};

MonitorReading read_monitor(win::HMONITOR monitor) {
    MonitorReading m;
    win::MONITORINFOEXW info;
    if (win::GetMonitorInfoW(monitor, &info)) {
        std::u16string_view dev(info.szDevice);
        m.device = base::to_utf8(dev.substr(0, dev.find(u'\0')));
        m.width = static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left);
        m.height = static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top);
        m.left = info.rcMonitor.left;
        m.top = info.rcMonitor.top;
    }
    win::UINT dpi_x = 0, dpi_y = 0;
    double dpi = win::GetDpiForMonitor(monitor, win::MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) >= 0 ? dpi_x : default_dpi;
    m.scale = dpi / default_dpi;
    return m;
}

// Physical over scale, rounded half away from zero, saturated to 32 bits; not a number gives 0.
std::int32_t logical(std::uint32_t physical, double scale) {
    double v = std::round(physical / scale);
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::string primary_monitor_line() {
    win::HMONITOR primary = win::MonitorFromPoint(win::POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY);
    if (!primary) return "env: primary monitor = none";
    auto m = read_monitor(primary);
    return "env: primary monitor " + m.device.value_or("-") + " phys=" + std::to_string(m.width) + "x" +
           std::to_string(m.height) + " scale=" + common::number_text(m.scale) +
           " logical=" + std::to_string(logical(m.width, m.scale)) + "x" + std::to_string(logical(m.height, m.scale));
}

win::BOOL collect_monitor(win::HMONITOR monitor, win::HDC, win::RECT*, win::LPARAM lp) {
    reinterpret_cast<std::vector<win::HMONITOR>*>(lp)->push_back(monitor);
    return win::TRUE;
}

void log_monitors() {
    std::vector<win::HMONITOR> monitors;
    win::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<win::LPARAM>(&monitors));
    for (std::size_t n = 0; n < monitors.size(); ++n) {
        auto m = read_monitor(monitors[n]);
        common::log_host("env: monitor#" + std::to_string(n) + " " + m.device.value_or("-") +
                 " phys=" + std::to_string(m.width) + "x" + std::to_string(m.height) + " scale=" + common::number_text(m.scale) +
                 " pos=" + std::to_string(m.left) + "," + std::to_string(m.top));
    }
}

struct DesktopProbe {
    win::HWND progman = nullptr;
    std::optional<win::RECT> progman_rect;
    std::uint32_t workerw = 0;
    std::uint32_t workerw_visible = 0;
    bool progman_visible = false;
};

win::BOOL desktop_probe_proc(win::HWND w, win::LPARAM lp) {
    auto* probe = reinterpret_cast<DesktopProbe*>(lp);
    auto cls = desktop::window_class_name(w);
    if (cls == "Progman") {
        probe->progman = w;
        probe->progman_visible = win::IsWindowVisible(w);
        probe->progman_rect = desktop::window_rect(w);
    } else if (cls == "WorkerW") {
        ++probe->workerw;
        if (win::IsWindowVisible(w)) ++probe->workerw_visible;
    }
    return win::TRUE;
}

std::string desktop_line() {
    DesktopProbe probe;
    win::EnumWindows(desktop_probe_proc, reinterpret_cast<win::LPARAM>(&probe));
    return "env: desktop progman=0x" + desktop::hwnd_hex(probe.progman) +
           " vis=" + desktop::format_flag(probe.progman_visible) + " rect=" + desktop::format_rect(probe.progman_rect) +
           " workerw=" + std::to_string(probe.workerw) + "(vis=" + std::to_string(probe.workerw_visible) + ")";
}

}  // namespace

void write_environment_report(webview::App& app) {
    std::string const exe = executable_text();
    common::log_host("---- boot v" + app.context().version + " ----");
    common::log_host("env: exe=" + exe);
    common::log_host(args_line());
    common::log_host("env: os=" + windows_version_text() + " arch=x86_64");
    common::log_host(gpu_line());
    common::log_host(primary_monitor_line());
    log_monitors();
    common::log_host(desktop_line());
    common::log_host("env: docs=" + base::sanitize_utf8(common::documents_dir().string()));
    common::log_host("env: userdata=" + base::sanitize_utf8(common::user_data_dir().string()));
    common::log_host("env: logfile=" + base::sanitize_utf8(common::log_file_path().string()));
}

}  // namespace root
