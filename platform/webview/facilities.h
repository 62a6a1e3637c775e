#pragma once
// The framework's facilities as pages call them through the page object's core.invoke(area, op,
// args): every call is checked against the page capability first (by the calling window's label
// and whether the page is of the local origin) and refused with "not allowed: {area}.{op}"
// otherwise, logging nothing. Granted operations that this framework does not carry out answer
// "unsupported: {area}.{op}".

#include <string>

#include "platform/webview/app.h"

namespace webview {

// The framework's own version, answered by app.framework_version.
inline constexpr char framework_version[] = "1.0.0";

// Handles one "fw" page message ({"kind":"fw","id":N,"area":..,"op":..,"args":{..}}) from the page
// of window `label`; `local` says the page is of the app's local origin. Answers through
// `responder` exactly once, now or later. Thread-safe: window operations are carried out on the
// event loop and window creation on the async run-time, so the caller's thread never waits.
void handle_facility_call(App& app, std::string const& label, bool local, Json const& message, Responder responder);

// The page address of a new web-view window, relative to the local origin, or nullopt when
// `url` points anywhere else (another origin, another scheme).
std::optional<std::string> local_page_url(std::string const& url, std::string const& origin);

// Whether `label` can name a window: 1 to 64 characters of letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string const& label);

}  // namespace webview
