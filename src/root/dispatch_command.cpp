#include "src/root/dispatch_command.h"

#include <array>

#include "platform/base/os_error.h"
#include "platform/base/text.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/registry.h"
#include "src/common/command_args.h"
#include "src/common/debug_log.h"
#include "src/common/first_frame.h"
#include "src/desktop/occlusion.h"
#include "src/desktop/wallpaper_state.h"
#include "src/services/content_key.h"
#include "src/services/download_batch.h"
#include "src/services/hardware_report.h"
#include "src/services/pod_commands.h"
#include "src/services/settings_store.h"
#include "src/services/weather_fetch.h"
#include "src/shell/log_commands.h"
#include "src/shell/settings_window.h"
#include "src/shell/tray.h"

namespace root {
namespace {

constexpr char16_t run_key[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t autostart_value[] = u"Finwhirl";

std::string registry_error(win::LSTATUS code) {
    return base::os_error_text(static_cast<int>(code), win::system_message(static_cast<win::DWORD>(code)));
}

bool is_text_type(win::DWORD type) {
    return type == win::REG_SZ || type == win::REG_EXPAND_SZ || type == win::REG_MULTI_SZ;
}

// "diag_log": page lines into the debug log. A leading "W|" or "E|" picks the level; any other
// text before the first bar is dropped and the line is logged at INFO.
void cmd_diag_log(webview::CommandCall& call) {
    auto lines = common::arg_text_list(call, "lines");
    if (!lines) return;
    for (auto const& line : *lines) {
        std::string_view level = "INFO";
        std::string_view message = line;
        if (auto bar = line.find('|'); bar != std::string::npos) {
            std::string_view prefix(line.data(), bar);
            if (prefix == "W") level = "WARN";
            else if (prefix == "E") level = "ERROR";
            message = std::string_view(line).substr(bar + 1);
        }
        common::debug_log("UI", level, common::escape_page_text(message));
    }
    call.responder.resolve(nullptr);
}

// "os_bucket": the Windows generation; builds from 22000 on are Windows 11.
void cmd_os_bucket(webview::CommandCall& call) {
    win::RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    char const* bucket = "other";
    if (win::RtlGetVersion(&info) >= 0 && info.dwMajorVersion == 10) {
        bucket = info.dwBuildNumber >= 22000 ? "win11" : "win10";
    }
    call.responder.resolve(bucket);
}

// "is_autostart": true when the Run key holds a text value of ours, whatever program it names.
void cmd_is_autostart(webview::CommandCall& call) {
    bool on = false;
    win::RegKeyGuard key;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, run_key, 0, win::KEY_READ, &key.handle) == win::ERROR_SUCCESS) {
        win::DWORD type = 0;
        win::DWORD size = 0;
        on = win::RegQueryValueExW(key.handle, autostart_value, nullptr, &type, nullptr, &size) == win::ERROR_SUCCESS &&
             is_text_type(type);
    }
    call.responder.resolve(on);
}

// The running executable's full path, or the OS error text.
base::Result<std::u16string> executable_path() {
    std::u16string buffer(260, u'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        win::SetLastError(win::ERROR_SUCCESS);
        auto len = win::GetModuleFileNameW(nullptr, buffer.data(), static_cast<win::DWORD>(buffer.size()));
        if (len == 0) {
            auto code = win::GetLastError();
            return base::make_error(base::os_error_text(static_cast<int>(code), win::system_message(code)),
                                    static_cast<int>(code));
        }
        if (len < buffer.size()) {
            buffer.resize(len);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
    auto code = win::ERROR_INSUFFICIENT_BUFFER;
    return base::make_error(base::os_error_text(static_cast<int>(code), win::system_message(code)),
                            static_cast<int>(code));
}

base::Status write_autostart(win::HKEY key) {
    auto exe = executable_path();
    if (!exe) return exe.error();
    std::u16string const data = u"\"" + *exe + u"\"";
    auto rc = win::RegSetValueExW(key, autostart_value, 0, win::REG_SZ, reinterpret_cast<win::BYTE const*>(data.c_str()),
                                  static_cast<win::DWORD>((data.size() + 1) * sizeof(char16_t)));
    if (rc != win::ERROR_SUCCESS) return base::make_error(registry_error(rc), rc);
    return {};
}

// "set_autostart": writes or removes the Run value that starts the program at log-on.
void cmd_set_autostart(webview::CommandCall& call) {
    auto enabled = common::arg_bool(call, "enabled");
    if (!enabled) return;
    win::RegKeyGuard key;
    auto rc = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, run_key, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                   win::KEY_ALL_ACCESS, nullptr, &key.handle, nullptr);
    if (rc != win::ERROR_SUCCESS) {
        call.responder.reject(registry_error(rc));
        return;
    }
    base::Status done;
    if (*enabled) {
        done = write_autostart(key.handle);
    }
    else if (auto del = win::RegDeleteValueW(key.handle, autostart_value);
             del != win::ERROR_SUCCESS && del != static_cast<win::LSTATUS>(win::ERROR_FILE_NOT_FOUND)) {
        done = base::make_error(registry_error(del), del);
    }
    if (!done) {
        call.responder.reject(done.error().message);
        return;
    }
    call.responder.resolve(nullptr);
}

void cmd_wp_first_frame_ready(webview::CommandCall& call) {
    common::FIRST_FRAME_READY.exchange(true);
    call.responder.resolve(nullptr);
}

struct Command {
    std::string_view name;
    void (*run)(webview::CommandCall&);
};

constexpr std::array<Command, 33> commands{{
    {"diag_log", cmd_diag_log},
    {"log_path", shell::cmd_log_path},
    {"log_open", shell::cmd_log_open},
    {"gpu_info", services::cmd_gpu_info},
    {"os_bucket", cmd_os_bucket},
    {"live_fetch", services::cmd_live_fetch},
    {"is_occluded", desktop::cmd_is_occluded},
    {"is_autostart", cmd_is_autostart},
    {"set_autostart", cmd_set_autostart},
    {"open_settings", shell::cmd_open_settings},
    {"set_menu_lang", shell::cmd_set_menu_lang},
    {"settings_read", services::cmd_settings_read},
    {"settings_write", services::cmd_settings_write},
    {"is_audio_muted", desktop::cmd_is_audio_muted},
    {"wp_first_frame_ready", cmd_wp_first_frame_ready},
    {"pond_backup_save", services::cmd_pond_backup_save},
    {"pond_backup_list", services::cmd_pond_backup_list},
    {"pond_backup_read", services::cmd_pond_backup_read},
    {"asset_set_key", services::cmd_asset_set_key},
    {"asset_load_key", services::cmd_asset_load_key},
    {"asset_key_clear", services::cmd_asset_key_clear},
    {"asset_pod_has", services::cmd_asset_pod_has},
    {"asset_pod_put", services::cmd_asset_pod_put},
    {"asset_pod_plain", services::cmd_asset_pod_plain},
    {"asset_pod_health", services::cmd_asset_pod_health},
    {"asset_pod_clear", services::cmd_asset_pod_clear},
    {"asset_cache_wipe", services::cmd_asset_cache_wipe},
    {"asset_meta_write", services::cmd_asset_meta_write},
    {"asset_meta_read", services::cmd_asset_meta_read},
    {"asset_batch_claim", services::cmd_asset_batch_claim},
    {"asset_batch_set", services::cmd_asset_batch_set},
    {"asset_batch_end", services::cmd_asset_batch_end},
    {"asset_batch_get", services::cmd_asset_batch_get},
}};

constexpr std::size_t shortest_name = 8;
constexpr std::size_t longest_name = 20;

consteval bool lengths_in_range() {
    for (auto const& c : commands) {
        if (c.name.size() < shortest_name || c.name.size() > longest_name) return false;
    }
    return true;
}
static_assert(lengths_in_range(), "the length filter must admit every command name");

}  // namespace

bool dispatch_command(webview::CommandCall& call) {
    auto const len = call.name.size();
    if (len < shortest_name || len > longest_name) return false;
    for (auto const& c : commands) {
        if (c.name.size() == len && c.name == call.name) {
            c.run(call);
            return true;
        }
    }
    return false;
}

}  // namespace root
