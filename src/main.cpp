#include "platform/win32/user32.h"
#include "src/root/run.h"

int main() {
    // The program runs on a desktop that exists before it starts (the system's, or on this
    // machine the simulated one, which is set up here).
    win::ensure_desktop_exists();
    root::run();
}
