#pragma once
// A window of the calling thread that paints one colour through GDI: what the host's window
// shows where its page has not drawn yet. The interface has no painting calls (the web view
// paints), so the tests make it here and then move it with the interface's calls.

#include <cstdint>

namespace wine_test {

// A visible WS_POPUP window at (x, y) of size cx x cy in screen coordinates, painting `colour`
// (a COLORREF). Returns its handle as a number (0 on failure).
std::uintptr_t make_painted_window(std::uint32_t colour, int x, int y, int cx, int cy);

}  // namespace wine_test
