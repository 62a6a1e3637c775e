// With the browser-less engine a window holds no web view, so nothing goes inside it.

#include "platform/webview/app_impl.h"

namespace webview::detail {

void add_web_view_children(win::HWND) {}

}  // namespace webview::detail
