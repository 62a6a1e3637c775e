#include "platform/win32/sim/desktop.h"
#include "src/root/run.h"

int main() {
    // On this machine the Windows desktop is simulated; like the real one it exists before the
    // program starts.
    win::sim::install_default_desktop();
    root::run();
}
