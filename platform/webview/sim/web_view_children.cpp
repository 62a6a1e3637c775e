// On the simulated desktop a web view's own child windows are the simulator's: a widget host and,
// inside it, the render widget host that takes the mouse, as a browser puts them into the window
// hosting its page.

#include "platform/webview/app_impl.h"
#include "platform/win32/sim/desktop.h"

namespace webview::detail {

void add_web_view_children(win::HWND host) { (void)win::sim::add_web_view_children(host); }

}  // namespace webview::detail
