#pragma once
// The scripted desktop shell (winshell.exe, built beside the tests) as a process the tests start,
// kill and restart, and the system input the tests make. No Windows header here, so the tests
// speak only our Win32-shaped interface.

#include <cstdint>
#include <string>

namespace wine_test {

// The full path of `name` in the folder of the running test program (where the build puts every
// program).
std::wstring beside_this_program(wchar_t const* name);

enum class Layout { Classic, Raised };
char const* layout_name(Layout layout);

// Starts winshell.exe in `layout` and waits until its windows exist and are painted. Ends a
// running one first. False when it could not be started or did not get ready.
bool start_shell(Layout layout);
// Ends the shell's process (a shell crash) and waits until it is gone.
void kill_shell();

// Starts the system's notepad.exe, an ordinary window of another process in front of the
// desktop, and returns its top-level window as a number (0 when it did not come up). Ends a
// running one first.
std::uintptr_t start_foreign_window();
// Ends the process start_foreign_window started.
void end_foreign_window();

// Moves the system's pointer to the screen point (x, y) with SendInput, as a user's mouse does.
bool send_mouse_move(int x, int y);

// A left click (press and release) where the system's pointer is, with SendInput.
bool send_left_click();

// Pumps this thread's messages for `ms` milliseconds (hooks and sent messages are answered).
void pump_messages(unsigned ms);

}  // namespace wine_test
