#pragma once
// Small queries and builders over the simulated desktop's windows, shared by the tests that
// arrange windows of other processes and read the tree back.

#include <string>

#include "platform/win32/sim/desktop.h"
#include "platform/win32/user32.h"

namespace fwtest {

// The window's class name; empty for no window.
std::u16string class_of(win::HWND h);

// A window of another process with the given class, rectangle, parent and styles.
win::HWND add_foreign(std::u16string cls, win::RECT r, win::HWND parent = nullptr,
                      win::LONG_PTR style = win::WS_VISIBLE | win::WS_POPUP, win::LONG_PTR ex = 0);

// The web view's child windows inside `host` (the widget host and, in it, the render widget host
// that receives the mouse). Adds them only when `host` has none yet, so a test stays right once
// the framework puts them into its windows itself.
win::sim::WebViewChildren ensure_web_view_children(win::HWND host);

}  // namespace fwtest
