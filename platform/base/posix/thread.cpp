/*
 * Starts detached POSIX threads: start_thread passes the name and body in a heap-allocated Start,
 * and thread_main takes it over, names the thread, prepares it for faults and runs the body inside
 * a clock scope.
 */
#include "platform/base/thread.h"

#include <pthread.h>

#include <memory>

#include "platform/base/clock.h"
#include "platform/base/process_signals.h"

namespace base {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    // Linux allows 15 bytes plus the NUL and refuses longer names, so the name is cut.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    prepare_thread_for_faults();
    ClockThreadScope scope;
    start->body();
    return nullptr;
}

}  // namespace

bool start_thread(std::string const& name, std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_bytes != 0 && pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    // Belongs to this function until pthread_create succeeds, then to thread_main, which may have
    // freed it before the call even returns.
    auto* start = new Start{name, std::move(body)};
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return false;
    }
    return true;
}

}  // namespace base
