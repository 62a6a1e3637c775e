#pragma once
// The simulated shell: its windows (Progman ⊃ SHELLDLL_DefView ⊃ SysListView32, the taskbar),
// its thread, and what it does with the split message. Internal to the simulated desktop.

#include "platform/win32/sim/desktop_state.h"

namespace win::sim::detail {

// The bounding rectangle of all monitors, which the desktop windows span.
RECT virtual_screen(DesktopState const& s);
// Creates the shell's windows for d->scenario (nothing for ShellLayout::None). Under the lock;
// start the shell's thread afterwards with start_shell_thread.
void build_shell(DesktopLock& d);
// The same, split or not as asked.
void build_shell_split(DesktopLock& d, bool split);
// Starts / stops the real thread that pumps the shell's queue. Call without the desktop lock.
void start_shell_thread(DWORD tid, DWORD pid);
void stop_shell_thread();
// The shell process ends: its thread stops and its windows are destroyed with everything inside
// them (this process's windows hear WM_DESTROY first). Call without the desktop lock.
void end_shell_process();
// A fresh shell with new handles, unsplit whatever the scenario started with; once its taskbar is
// up it broadcasts "TaskbarCreated". Call without the desktop lock.
void start_shell_process();
// Posts the registered "TaskbarCreated" message to every top-level window of other programs
// (this one's included), when the shell has a taskbar. Call without the desktop lock.
void broadcast_taskbar_created();

}  // namespace win::sim::detail
