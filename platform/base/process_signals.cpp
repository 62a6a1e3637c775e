#include "platform/base/process_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace base {
namespace {

// The stop handler only writes a byte to a pipe; the watcher thread turns it into the request.
int s_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(s_stop_pipe[1], &b, 1);
}

FaultHandler s_on_fault = nullptr;

char const* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void on_fatal_signal(int sig) { s_on_fault(signal_name(sig)); }

}  // namespace

void catch_stop_requests() {
    if (::pipe2(s_stop_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void deliver_stop_requests(std::function<void()> on_stop) {
    if (s_stop_pipe[0] < 0) return;
    // A plain thread: it blocks in read(), not in the process clock.
    std::thread([on_stop = std::move(on_stop)] {
        char b;
        while (::read(s_stop_pipe[0], &b, 1) == 1) on_stop();
    }).detach();
}

void catch_fatal_faults(FaultHandler on_fault) {
    s_on_fault = on_fault;
    // An alternate stack, so a stack overflow on the main thread can still be reported.
    static std::vector<char> alt_stack(1 << 16);
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // One report per signal: a second fault inside the report gets the default action.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void exit_process_now(int code) { ::_exit(code); }

}  // namespace base
