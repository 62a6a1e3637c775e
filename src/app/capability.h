#pragma once
// The page capability: which framework operations the app's own pages may call, and from which
// windows. The program's own page commands are not part of it.

#include <array>
#include <string_view>
#include <vector>

#include "platform/webview/context.h"
#include "src/common/app_windows.h"

namespace app {

// The windows whose pages hold the grants, as label patterns (plain labels).
inline constexpr std::array<std::string_view, 4> CAPABILITY_WINDOWS = {common::MAIN_WINDOW_LABEL, "naming", "owmkey", "settings"};

// The resolved table: one entry per granted (area, operation), each grant for local pages in the
// four windows, and the opener's address scope. Operations without an entry are refused.
webview::Capability build_capability();

// The framework's permission descriptions the table was resolved from, one per facility.
std::vector<webview::PermissionDescription> framework_permissions();

}  // namespace app
