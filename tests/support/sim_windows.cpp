/*
 * Builds windows in the simulated desktop and looks them up again, so that tests can arrange a
 * window tree in single calls.
 */
#include "support/sim_windows.h"

#include <utility>

namespace fwtest {

std::u16string class_of(win::HWND h) {
    win::WCHAR buf[64] = {};
    int n = h ? win::GetClassNameW(h, buf, 64) : 0;
    // A null handle or a failed call leaves n at 0, which gives an empty string.
    return std::u16string(buf, n > 0 ? n : 0);
}

win::HWND add_foreign(std::u16string cls, win::RECT r, win::HWND parent, win::LONG_PTR style, win::LONG_PTR ex) {
    win::sim::WindowDesc desc;
    desc.class_name = std::move(cls);
    desc.rect = r;
    desc.parent = parent;
    desc.style = style;
    desc.ex_style = ex;
    return win::sim::add_window(desc);
}

win::sim::WebViewChildren ensure_web_view_children(win::HWND host) {
    win::HWND widget = win::FindWindowExW(host, nullptr, u"Finwhirl_WidgetHost", nullptr);
    if (!widget) return win::sim::add_web_view_children(host);
    // The second handle is null when the widget has no render child.
    return {widget, win::FindWindowExW(widget, nullptr, u"Finwhirl_RenderWidgetHost", nullptr)};
}

}  // namespace fwtest
