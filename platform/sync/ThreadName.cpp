/*
 * Sets and reads thread names through the pthread calls.
 */
#include "ThreadName.h"

namespace platform {

void setThreadName(pthread_t thread, const std::string& name) {
    // Longer names would be rejected outright, so the name is cut.
    pthread_setname_np(thread, name.substr(0, 15).c_str());
}

void setCurrentThreadName(const std::string& name) {
    setThreadName(pthread_self(), name);
}

std::string currentThreadName() {
    // 15 characters plus the terminator.
    char buf[16] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) {
        return {};
    }
    return buf;
}

} // namespace platform
