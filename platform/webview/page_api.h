#pragma once
// The framework's two page scripts and the page side of the page protocol (engine.h).
//
// page_object_script() defines `window.__FINWHIRL__`, the global page object, before any page
// script runs; every page -> host message goes through the one binding named page_binding_name,
// and host -> page messages arrive through the expression of page_receive_expression().
// opener_click_script() makes link clicks meant for a new window open through the opener.
// docs/page-api.md describes the page-side interface for page authors.

#include <string>
#include <string_view>

#include "platform/webview/app.h"

namespace webview {

// The page binding: a function the engine installs in every page, taking one JSON text.
inline constexpr std::string_view page_binding_name = "__finwhirlPost";

std::string const& page_object_script();
std::string const& opener_click_script();
// Tells the page object, in a page of window `label`, which window it is in (for display and
// for window.getCurrent().label only; the host never takes the label from the page).
std::string page_label_script(std::string const& label);
// A script expression that hands `message` to the page object's receive function; it does
// nothing in a page without the object.
// The message's key order is kept, so records reach the page in the order the host wrote them.
std::string page_receive_expression(Json const& message);

}  // namespace webview
