#include "platform/base/process_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <thread>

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

// Room for the fault report (the log line's formatting and file calls) beyond the system's minimum.
constexpr std::size_t fault_stack_bytes = 64 * 1024;

// The calling thread's fault stack, installed while the object lives.
class FaultStack {
public:
    FaultStack() : m_bytes(std::make_unique<char[]>(size())) {
        stack_t ss{};
        ss.ss_sp = m_bytes.get();
        ss.ss_size = size();
        ::sigaltstack(&ss, nullptr);
    }
    ~FaultStack() {
        // Off before the memory goes, so nothing can run on freed memory.
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
    }
    FaultStack(FaultStack const&) = delete;
    FaultStack& operator=(FaultStack const&) = delete;

private:
    static std::size_t size() { return fault_stack_bytes + static_cast<std::size_t>(SIGSTKSZ); }
    std::unique_ptr<char[]> m_bytes;
};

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
        prepare_thread_for_faults();
        char b;
        while (::read(s_stop_pipe[0], &b, 1) == 1) on_stop();
    }).detach();
}

void catch_fatal_faults(FaultHandler on_fault) {
    s_on_fault = on_fault;
    prepare_thread_for_faults();
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // One report per signal: a second fault inside the report gets the default action.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void prepare_thread_for_faults() { thread_local FaultStack const stack; }

void exit_process_now(int code) { ::_exit(code); }

}  // namespace base
