// On Windows the system composes the screen from what each window paints itself; a window
// without a web view paints its background, so the pages' pixels go nowhere.

#include "platform/webview/app_impl.h"

namespace webview::detail {

void show_page_pixels(win::HWND, PageFrames) {}

}  // namespace webview::detail
